#include "signal_chain/BiquadChannels.h"

#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

// The paired filter against JUCE's ProcessorDuplicator of IIR filters: bit for bit the same
// samples, block after block, for one, two and three channels, blocks using fewer channels
// than prepared, empty and odd blocks, coefficient changes that keep the states, signals small
// enough for the states to snap to zero, infinities and NaNs, and a reset.
namespace
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using Duplicator = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefficients>;

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    struct Case
    {
        juce::uint32 channels;
        float amplitude;  // of the noise; tiny values make the block-end states snap
    };

    const Coefficients designs[] = { *Coefficients::makeLowShelf (48000.0, 150.0f, 0.7071f, 0.5f),
                                     *Coefficients::makeLowPass (44100.0, 3000.0f, 1.618f),
                                     *Coefficients::makeHighPass (96000.0, 40.0f, 0.7071f),
                                     Coefficients (0.25f, 0.0f, 0.0f, 1.0f, -0.75f, 0.0f) };
}

TEST (BiquadChannels, MatchesJuceProcessorDuplicatorBitForBit)
{
    constexpr int kMaxBlock = 300;
    const Case cases[] = { { 1, 0.8f }, { 2, 0.8f }, { 3, 0.8f }, { 2, 2.0e-8f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, amplitude " << c.amplitude);

        BiquadChannels ours;
        Duplicator theirs;
        ours.prepare ({ 48000.0, kMaxBlock, c.channels });
        theirs.prepare ({ 48000.0, kMaxBlock, c.channels });

        std::mt19937 random (11u + c.channels);

        for (int b = 0; b < 40; ++b)
        {
            SCOPED_TRACE (b);
            // A new design every few blocks, copied into the shared set as the processor does.
            if (b % 7 == 0)
            {
                const auto& design = designs[(size_t) (b / 7) % std::size (designs)];
                *ours.state = design;
                *theirs.state = design;
            }
            if (b == 23)
            {
                ours.reset();
                theirs.reset();
            }

            const auto input = SignalTest::irregularBlock (random, b, (int) c.channels, kMaxBlock, c.amplitude, 19);
            const int channels = input.getNumChannels();

            juce::AudioBuffer<float> mine (input), reference (input);
            juce::dsp::AudioBlock<float> mineBlock (mine), referenceBlock (reference);
            ours.process (juce::dsp::ProcessContextReplacing<float> (mineBlock));
            theirs.process (juce::dsp::ProcessContextReplacing<float> (referenceBlock));

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_TRUE (sameBits (mine.getSample (ch, i), reference.getSample (ch, i)))
                        << "channel " << ch << " sample " << i << ": " << mine.getSample (ch, i) << " vs " << reference.getSample (ch, i);
        }
    }
}
