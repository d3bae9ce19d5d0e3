/*
 * The tests prepare a LowShelf the way the processor does: 48 kHz, two channels, a sentinel gain,
 * then 0 dB. They run its filter chain in place and check four things: a fresh shelf passes the
 * signal unchanged, setGainDb moves only the lows by the requested dB, very small gain steps leave
 * the coefficients alone, and reset clears the filter memory but keeps the coefficients. gainAt
 * measures the gain at one frequency as the ratio of output peak to input peak for a one-second
 * sine.
 */
#include "signal_chain/LowShelf.h"
#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Prepared the way the processor prepares it: rate, filters, sentinel, 0 dB.
    class LowShelfTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            shelf.sampleRate = 48000.0;
            shelf.filters.prepare ({ 48000.0, 512, 2 });
            // The 999 sentinel differs from 0 by far more than the ignore threshold, so the
            // setGainDb (0) that follows really builds coefficients instead of being skipped as a
            // small change.
            shelf.gainDb = 999.0f;
            shelf.setGainDb (0.0f);
        }

        void run (juce::AudioBuffer<float>& buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            shelf.filters.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        float gainAt (double frequency)
        {
            // Clears the state left by the previous measurement, so each sine starts from silence
            // and the peaks compare like with like.
            shelf.filters.reset();
            const auto input = SignalTest::sine (1, 48000, frequency, 48000.0, 1.0f);
            auto buffer = input;
            run (buffer);
            // Dividing by the input's own peak over the same span cancels the sine's amplitude,
            // leaving only the filter's gain.
            return SignalTest::peak (buffer, 0, 24000) / SignalTest::peak (input, 0, 24000);
        }

        juce::Array<float> coefficients() const { return shelf.filters.state->coefficients; }

        LowShelf shelf;
    };
}

TEST (LowShelfConstruction, StartsWithTheSentinelGain)
{
    LowShelf shelf;
    EXPECT_EQ (shelf.gainDb, 999.0f);
    EXPECT_EQ (shelf.sampleRate, 44100.0);
}

TEST_F (LowShelfTest, PreparedShelfIsUnity)
{
    auto signal = SignalTest::noise (2, 2048, 1.0f);
    auto output = signal;
    run (output);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (output.getSample (ch, i), signal.getSample (ch, i), 1e-5f);
}

TEST_F (LowShelfTest, CutsOrBoostsTheLowsOnly)
{
    struct Case { float db; float lowDb; };
    // 10 Hz is far below the shelf and 8000 Hz far above it. For the -120 dB cut only an upper
    // bound of -80 dB is asserted, not the exact depth.
    const Case cases[] = { { -6.0f, -6.0f }, { 3.0f, 3.0f }, { -120.0f, -80.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        shelf.setGainDb (c.db);
        const float low = SignalTest::toDb (gainAt (10.0));
        if (c.db > -100.0f)
        {
            EXPECT_NEAR (low, c.lowDb, 0.1f);
            EXPECT_NEAR (SignalTest::toDb (gainAt (8000.0)), 0.0f, 0.1f);
        }
        else
        {
            EXPECT_LT (low, c.lowDb);
        }
    }
}

TEST_F (LowShelfTest, SmallGainChangesAreIgnored)
{
    struct Case { float second; bool rebuilds; };
    // Starting from -3 dB, steps of 0.009 and 0.005 dB are ignored, while steps of 0.011 and 0.015
    // dB rebuild. So the threshold lies between 0.009 and 0.011 dB, and an ignored step leaves
    // gainDb at -3.
    const Case cases[] = { { -3.009f, false }, { -2.995f, false }, { -3.011f, true }, { -2.985f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.second);
        // Returning to -3 after -3.011 or -2.985 is itself a step over the threshold, so every
        // case starts from freshly built -3 dB coefficients.
        shelf.setGainDb (-3.0f);
        const auto before = coefficients();
        shelf.setGainDb (c.second);
        EXPECT_EQ (coefficients() != before, c.rebuilds);
        EXPECT_EQ (shelf.gainDb, c.rebuilds ? c.second : -3.0f);
    }
}

TEST_F (LowShelfTest, GainChangeKeepsFilterStatesAndResetClearsOnlyStates)
{
    shelf.setGainDb (-6.0f);
    auto first = SignalTest::noise (2, 256, 1.0f);
    run (first);
    shelf.setGainDb (-2.0f);
    const auto coefficientsAfterChange = coefficients();

    // The noise run left state in the filters, and the gain change keeps it, so this impulse
    // response carries that residue.
    auto carried = SignalTest::impulse (2, 64);
    run (carried);

    shelf.filters.reset();
    EXPECT_EQ (coefficients(), coefficientsAfterChange);
    auto cleared = SignalTest::impulse (2, 64);
    run (cleared);

    // The two responses differ only because reset cleared the state the noise left behind.
    EXPECT_FALSE (SignalTest::sameBits (carried, cleared));

    // A newly prepared shelf at -2 dB must match the reset one bit for bit, showing that reset
    // leaves exactly the prepared state plus the current coefficients.
    LowShelf fresh;
    fresh.sampleRate = 48000.0;
    fresh.filters.prepare ({ 48000.0, 512, 2 });
    fresh.setGainDb (-2.0f);
    auto expected = SignalTest::impulse (2, 64);
    juce::dsp::AudioBlock<float> block (expected);
    fresh.filters.process (juce::dsp::ProcessContextReplacing<float> (block));
    EXPECT_TRUE (SignalTest::sameBits (cleared, expected));
}
