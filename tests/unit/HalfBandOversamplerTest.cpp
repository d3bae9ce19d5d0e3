#include "signal_chain/HalfBandOversampler.h"

#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

// The oversampler against JUCE's own, built as the saturation stage used to build it (half-band
// polyphase IIR, normal quality, integer latency): the same latency, and bit for bit the same
// oversampled and returned samples, block after block, for one, two and three channels, blocks
// using fewer channels than built, odd lengths, a reset, and infinities and NaNs.
namespace
{
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    struct Case
    {
        size_t channels;
        size_t order;
    };

    // Shapes the oversampled block the same way on both sides, so the down path sees
    // something other than a pure up/down round trip.
    void shape (juce::dsp::AudioBlock<float>& block)
    {
        for (size_t c = 0; c < block.getNumChannels(); ++c)
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                block.setSample ((int) c, (int) i, std::tanh (3.0f * block.getSample ((int) c, (int) i)));
    }

    ::testing::AssertionResult sameBlocks (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const char* what)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (! sameBits (a.getSample (c, i), b.getSample (c, i)))
                    return ::testing::AssertionFailure() << what << " differ at channel " << c << " sample " << i << ": "
                                                         << a.getSample (c, i) << " vs " << b.getSample (c, i);
        return ::testing::AssertionSuccess();
    }
}

TEST (HalfBandOversampler, MatchesJuceOversamplingBitForBit)
{
    constexpr int kMaxBlock = 300;
    const Case cases[] = { { 1, 1 }, { 1, 2 }, { 2, 1 }, { 2, 2 }, { 3, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, order " << c.order);

        HalfBandOversampler ours (c.channels, c.order);
        juce::dsp::Oversampling<float> theirs (c.channels, c.order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                               false, true);
        ours.initProcessing (kMaxBlock);
        theirs.initProcessing (kMaxBlock);
        EXPECT_EQ (ours.getLatencyInSamples(), theirs.getLatencyInSamples());
        EXPECT_EQ (ours.getOversamplingFactor(), theirs.getOversamplingFactor());

        std::mt19937 random (7u + (unsigned) (c.channels * 10 + c.order));

        for (int b = 0; b < 30; ++b)
        {
            SCOPED_TRACE (b);
            if (b == 17)
            {
                ours.reset();
                theirs.reset();
            }

            // Now and then a block with fewer channels than built.
            const auto input = SignalTest::irregularBlock (random, b, (int) c.channels, kMaxBlock, 1.5f, 9);

            juce::AudioBuffer<float> mine (input), reference (input);
            juce::dsp::AudioBlock<float> mineBlock (mine), referenceBlock (reference);

            auto mineUp = ours.processSamplesUp (mineBlock);
            auto referenceUp = theirs.processSamplesUp (referenceBlock);
            ASSERT_EQ (mineUp.getNumSamples(), referenceUp.getNumSamples());
            ASSERT_EQ (mineUp.getNumChannels(), referenceUp.getNumChannels());

            juce::AudioBuffer<float> mineCopy ((int) mineUp.getNumChannels(), (int) mineUp.getNumSamples());
            juce::AudioBuffer<float> referenceCopy ((int) referenceUp.getNumChannels(), (int) referenceUp.getNumSamples());
            mineUp.copyTo (mineCopy);
            referenceUp.copyTo (referenceCopy);
            ASSERT_TRUE (sameBlocks (mineCopy, referenceCopy, "oversampled samples"));

            shape (mineUp);
            shape (referenceUp);
            ours.processSamplesDown (mineBlock);
            theirs.processSamplesDown (referenceBlock);
            ASSERT_TRUE (sameBlocks (mine, reference, "returned samples"));
        }
    }
}
