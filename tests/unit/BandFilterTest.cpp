/*
 * Checks BandFilter, whose left setter selects a high-pass, whose right setter selects a one-pole
 * or steep low-pass, and whose middle is a dead zone that leaves audio untouched. BandFilterProbe
 * reads the private mode, cutoff and first-section coefficients, and preparedFilter prepares a
 * filter at a rate and applies one Setting. The cases cover the control mapping, slopes,
 * thresholds below which changes are ignored, which filter states survive mode switches and
 * resets, and channels beyond the prepared count.
 */
#include "signal_chain/BandFilter.h"
#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// Read access to the filter's mode, cutoff and section coefficients.
struct BandFilterProbe
{
    static int mode (const BandFilter& f) { return f.filterMode; }
    static float cutoff (const BandFilter& f) { return f.cutoffHz; }
    // JUCE keeps a biquad's normalised coefficients as b0, b1, b2, a1, a2, the indices the
    // one-pole test reads.
    static juce::Array<float> first (const BandFilter& f) { return f.firstSection.state->coefficients; }
};

namespace
{
    // Compared with the filter's integer mode, so the order must match it: off 0, highPass 1,
    // gentle 2, steep 3.
    enum { off, highPass, gentle, steep };

    juce::dsp::ProcessSpec spec (double rate, int channels = 2) { return { rate, 512, (juce::uint32) channels }; }

    struct Setting
    {
        bool left;
        float value;
        // steep and octaves reach only setFilterRight; the left setter takes the value alone.
        bool steep = false;
        float octaves = 0.0f;
    };

    void apply (BandFilter& filter, const Setting& s)
    {
        if (s.left)
            filter.setFilterLeft (s.value);
        else
            filter.setFilterRight (s.value, s.steep, s.octaves);
    }

    BandFilter preparedFilter (double rate, const Setting& s)
    {
        BandFilter filter;
        filter.prepare (spec (rate));
        apply (filter, s);
        return filter;
    }

    // Measures steady gain: reset clears earlier state, a one-second unit sine runs through, and
    // peaks are compared from halfway on so the onset transient is skipped; an output peak of 0.1
    // gives -20 dB.
    float gainDbAt (BandFilter& filter, double frequency, double rate)
    {
        filter.reset();
        const auto input = SignalTest::sine (1, (int) rate, frequency, rate, 1.0f);
        auto buffer = input;
        filter.process (buffer);
        const int settled = (int) rate / 2;
        return SignalTest::toDb (SignalTest::peak (buffer, 0, settled) / SignalTest::peak (input, 0, settled));
    }

    juce::AudioBuffer<float> impulseResponse (BandFilter& filter)
    {
        auto buffer = SignalTest::impulse (2, 256);
        filter.process (buffer);
        return buffer;
    }
}

TEST (BandFilter, ModeAndCutoffFollowTheControl)
{
    struct Case { double rate; Setting setting; int mode; std::optional<float> cutoff; float tolerance; };
    // Right value 1.0 gives 500 Hz, and 7.0 clamps to the same. Octaves shift it: 1 gives 1000 Hz,
    // but 3 and -3 reach only 2000 and 125 Hz, a shift of two octaves each way. High cutoffs stop
    // at 0.49 of the rate: 0.49 × 32000 = 15680 and 0.49 × 44100 = 21609, while 19800 Hz at 44.1
    // kHz lies below that limit. Left -1.0 gives the same 2 kHz as 0.0.
    const Case cases[] = {
        { 44100.0, { true, 0.0f }, highPass, 1999.9996f, 0.0f },
        { 44100.0, { true, 0.44f }, highPass, 22.2f, 0.05f },
        { 44100.0, { true, 0.45f }, off, std::nullopt, 0.0f },
        { 44100.0, { true, -1.0f }, highPass, 1999.9996f, 0.0f },
        { 44100.0, { false, 0.55f }, off, std::nullopt, 0.0f },
        { 44100.0, { false, 0.5f }, off, std::nullopt, 0.0f },
        { 44100.0, { false, 1.0f }, gentle, 500.0f, 0.01f },
        { 44100.0, { false, 7.0f, true }, steep, 500.0f, 0.01f },
        { 44100.0, { false, 0.551f }, gentle, 19800.0f, 50.0f },
        { 32000.0, { false, 0.551f }, gentle, 15680.0f, 0.0f },
        { 44100.0, { false, 1.0f, false, 1.0f }, gentle, 1000.0f, 0.02f },
        { 44100.0, { false, 1.0f, false, 3.0f }, gentle, 2000.0f, 0.05f },
        { 44100.0, { false, 1.0f, false, -3.0f }, gentle, 125.0f, 0.01f },
        { 44100.0, { false, 0.58f, false, 2.0f }, gentle, 21609.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " left " << c.setting.left << " value " << c.setting.value
                                         << " steep " << c.setting.steep << " octaves " << c.setting.octaves);
        auto filter = preparedFilter (c.rate, c.setting);
        EXPECT_EQ (BandFilterProbe::mode (filter), c.mode);
        if (c.cutoff)
        {
            // Zero tolerance marks cutoffs expected exactly, as with the rate-limited ones.
            if (c.tolerance == 0.0f)
                EXPECT_EQ (BandFilterProbe::cutoff (filter), *c.cutoff);
            else
                EXPECT_NEAR (BandFilterProbe::cutoff (filter), *c.cutoff, c.tolerance);
        }
    }
}

TEST (BandFilter, GentleLowPassIsAOnePole)
{
    auto filter = preparedFilter (44100.0, { false, 1.0f });
    const auto coefficients = BandFilterProbe::first (filter);
    // a1 is stored negated, so a is the pole; b0 = 1 − a with the rest zero gives unity gain at
    // DC, and 0.931 matches exp(−2π·500/44100) ≈ 0.9313.
    const float a = -coefficients[3];
    EXPECT_NEAR (a, 0.931f, 0.001f);
    EXPECT_FLOAT_EQ (coefficients[0], 1.0f - a);
    EXPECT_EQ (coefficients[1], 0.0f);
    EXPECT_EQ (coefficients[2], 0.0f);
    EXPECT_EQ (coefficients[4], 0.0f);
}

TEST (BandFilter, DeadZoneLeavesTheBufferUntouched)
{
    for (bool left : { true, false })
    {
        SCOPED_TRACE (left);
        // 0.5 lies in the dead zone of both setters, so the output must be bit-identical, not just
        // close.
        auto filter = preparedFilter (48000.0, { left, 0.5f });
        auto signal = SignalTest::noise (2, 512, 1.0f);
        auto output = signal;
        filter.process (output);
        EXPECT_TRUE (SignalTest::sameBits (output, signal));
    }
}

TEST (BandFilter, SlopesOfEachMode)
{
    struct Case { Setting setting; double frequency; float minDb; float maxDb; };
    // The pass-band cases, 15 kHz through the high-pass and 50 Hz through the steep low-pass, must
    // stay within half a decibel.
    const Case cases[] = {
        { { true, 0.0f }, 200.0, -45.0f, -35.0f },          // 12 dB/oct, a decade below 2 kHz
        { { true, 0.0f }, 15000.0, -0.5f, 0.5f },
        { { false, 1.0f }, 8000.0, -25.0f, -20.0f },        // 6 dB/oct, four octaves above 500 Hz
        { { false, 1.0f, true }, 4000.0, -95.0f, -80.0f },  // 30 dB/oct, three octaves above
        { { false, 1.0f, true }, 50.0, -0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.setting.value << " steep " << c.setting.steep << " at " << c.frequency);
        auto filter = preparedFilter (44100.0, c.setting);
        const float db = gainDbAt (filter, c.frequency, 44100.0);
        EXPECT_GE (db, c.minDb);
        EXPECT_LE (db, c.maxDb);
    }
}

TEST (BandFilter, SmallChangesAreIgnored)
{
    struct Case { Setting second; bool applies; };
    // From 0.3, a move of 0.0004 is ignored while 0.001 in either direction applies.
    const Case cases[] = {
        { { true, 0.3004f }, false },
        { { true, 0.301f }, true },
        { { true, 0.299f }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.second.value);
        auto filter = preparedFilter (44100.0, { true, 0.3f });
        const float before = BandFilterProbe::cutoff (filter);
        apply (filter, c.second);
        EXPECT_EQ (BandFilterProbe::cutoff (filter) != before, c.applies);
    }
}

TEST (BandFilter, RightSideChangeThresholds)
{
    struct Case { Setting second; bool applies; };
    // From 0.8 with half an octave, value moves of 0.0004 and octave moves of 0.004 are ignored;
    // 0.001, 0.01 or flipping steep applies.
    const Case cases[] = {
        { { false, 0.8004f, false, 0.5f }, false },
        { { false, 0.8f, false, 0.504f }, false },
        { { false, 0.8f, false, 0.51f }, true },
        { { false, 0.8f, true, 0.5f }, true },
        { { false, 0.801f, false, 0.5f }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.second.value << " " << c.second.steep << " " << c.second.octaves);
        auto filter = preparedFilter (44100.0, { false, 0.8f, false, 0.5f });
        const float cutoff = BandFilterProbe::cutoff (filter);
        const int mode = BandFilterProbe::mode (filter);
        apply (filter, c.second);
        EXPECT_EQ (BandFilterProbe::cutoff (filter) != cutoff || BandFilterProbe::mode (filter) != mode, c.applies);
    }
}

TEST (BandFilter, LeftCallAfterSteepRightAlwaysApplies)
{
    // On the right, 0.3 gives mode off; the same number through the left setter still counts as a
    // change.
    auto filter = preparedFilter (44100.0, { false, 0.3f, true });
    EXPECT_EQ (BandFilterProbe::mode (filter), off);
    filter.setFilterLeft (0.3f);
    EXPECT_EQ (BandFilterProbe::mode (filter), highPass);
}

TEST (BandFilter, FirstSetterAfterPrepareAlwaysApplies)
{
    auto filter = preparedFilter (44100.0, { true, 0.3f });
    // Re-preparing at a new rate sets the mode to off, and the next setter applies even with an
    // unchanged value, giving the same coefficients as a filter made fresh at 96 kHz.
    filter.prepare (spec (96000.0));
    EXPECT_EQ (BandFilterProbe::mode (filter), off);
    filter.setFilterLeft (0.3f);

    auto fresh = preparedFilter (96000.0, { true, 0.3f });
    EXPECT_EQ (BandFilterProbe::mode (filter), highPass);
    EXPECT_EQ (BandFilterProbe::first (filter), BandFilterProbe::first (fresh));
}

TEST (BandFilter, SteepFlagChangeCarriesTheFirstSectionState)
{
    struct Case { bool resetBetween; bool silentAfterSwitch; };
    // Without a reset the first section's state carries across the switch to steep, so silence
    // afterwards still rings; with one it stays exactly zero.
    const Case cases[] = { { false, false }, { true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resetBetween);
        auto filter = preparedFilter (44100.0, { false, 0.7f });
        auto noise = SignalTest::noise (2, 512, 1.0f);
        filter.process (noise);
        if (c.resetBetween)
            filter.reset();

        filter.setFilterRight (0.7f, true, 0.0f);
        EXPECT_EQ (BandFilterProbe::mode (filter), steep);
        juce::AudioBuffer<float> silence (2, 64);
        silence.clear();
        filter.process (silence);
        EXPECT_EQ (silence.getMagnitude (0, 64) == 0.0f, c.silentAfterSwitch);
    }
}

TEST (BandFilter, SteepSectionsHoldTheirStatesWhileGentle)
{
    auto filter = preparedFilter (44100.0, { false, 0.7f, true });
    auto noise = SignalTest::noise (2, 512, 1.0f);
    filter.process (noise);

    // Long silence while gentle: the one-pole rings out completely, the idle sections
    // would too if they were running.
    filter.setFilterRight (0.7f, false, 0.0f);
    // Twenty blocks of 512 make 10240 samples, about 0.23 s at 44.1 kHz.
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        filter.process (silence);
    }

    filter.setFilterRight (0.7f, true, 0.0f);
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    filter.process (silence);
    // Nonzero output proves the steep sections resumed from the states they held before going
    // gentle.
    EXPECT_GT (silence.getMagnitude (0, 64), 1e-4f);
}

TEST (BandFilter, ResetClearsOnlyStates)
{
    for (const Setting& s : { Setting { true, 0.2f }, Setting { false, 0.9f }, Setting { false, 0.9f, true } })
    {
        SCOPED_TRACE (testing::Message() << s.value << " " << s.steep);
        auto filter = preparedFilter (48000.0, s);
        auto noise = SignalTest::noise (2, 512, 1.0f);
        filter.process (noise);
        filter.reset();

        auto fresh = preparedFilter (48000.0, s);
        EXPECT_EQ (BandFilterProbe::mode (filter), BandFilterProbe::mode (fresh));
        // Bit-identical impulse responses show reset cleared every state yet kept the mode and
        // coefficients.
        EXPECT_TRUE (SignalTest::sameBits (impulseResponse (filter), impulseResponse (fresh)));
    }
}

TEST (BandFilter, ChannelsBeyondThosePreparedAreLeftAlone)
{
    // spec prepares two channels by default, so the third must come out bit for bit as it went in.
    auto filter = preparedFilter (48000.0, { false, 0.9f, true });
    auto signal = SignalTest::noise (3, 256, 1.0f);
    auto output = signal;
    filter.process (output);
    EXPECT_FALSE (SignalTest::sameBits (output, 0, signal, 0));
    EXPECT_FALSE (SignalTest::sameBits (output, 1, signal, 1));
    EXPECT_TRUE (SignalTest::sameBits (output, 2, signal, 2));

    // Never prepared: even after a setter, processing leaves the buffer unchanged.
    BandFilter unprepared;
    unprepared.setFilterLeft (0.1f);
    auto untouched = signal;
    unprepared.process (untouched);
    EXPECT_TRUE (SignalTest::sameBits (untouched, signal));
}
