/*
 * Unit tests for SaturationStage that read its parameter targets, ramp, per-block values, limiter,
 * hold clock and meters through SaturationStageProbe and its public calls. Params values are
 * flattened through the stage's member-pointer table so two voicings compare field by field and
 * exactly. The fixture prepares a stereo stage at 44.1 kHz with 512-sample blocks before each
 * test. voice() and processedByFreshStage() snap the smoothers so output is taken past the ramp,
 * and reference outputs come from a freshly prepared stage.
 */
#include "SaturationStageProbe.h"
#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Params = SaturationStage::Params;
    // Circuit indices as setDrive takes them; the clamping cases show retro is the lowest index
    // and cold the highest.
    enum { retro, alien, tape, fuzz, cold };

    // Follows paramFields order, so the "field i" in failure messages and the order of the
    // expected tables below both refer to that order.
    std::array<float, SaturationStage::numParams> fields (const Params& p)
    {
        std::array<float, SaturationStage::numParams> values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = p.*SaturationStage::paramFields[i];
        return values;
    }

    // Exact equality on purpose: the ramp tests count reads until the smoothed values land exactly
    // on their targets.
    bool sameParams (const Params& a, const Params& b) { return fields (a) == fields (b); }

    juce::dsp::ProcessSpec spec (double rate, int block = 512, int channels = 2)
    {
        return { rate, (juce::uint32) block, (juce::uint32) channels };
    }

    // What a stage freshly prepared at 44.1 kHz, voiced and past its ramp, makes of `signal`.
    juce::AudioBuffer<float> processedByFreshStage (const juce::AudioBuffer<float>& signal,
                                                    float drive, int circuit, bool destroy, float react)
    {
        // Prepare resets the stage, then snapSmoothers() skips the ramp, so the result is the
        // voicing's steady output with empty memories.
        SaturationStage fresh;
        fresh.prepare (spec (44100.0));
        fresh.setDrive (drive, circuit, destroy, react);
        fresh.snapSmoothers();
        auto output = signal;
        fresh.process (output);
        return output;
    }

    class SaturationStageTest : public testing::Test
    {
    protected:
        void SetUp() override { stage.prepare (spec (44100.0)); }

        // Sets a voicing and skips its ramp.
        void voice (float drive, int circuit, bool destroy = false, float react = 0.0f)
        {
            stage.setDrive (drive, circuit, destroy, react);
            stage.snapSmoothers();
        }

        SaturationStage stage;
    };
}

TEST_F (SaturationStageTest, VoicingExamples)
{
    struct Case { float drive; int circuit; bool destroy; Params expected; };
    // Expected values are written in paramFields order; the tolerance below is relative for values
    // above 1 and absolute below it.
    const Case cases[] = {
        { 0.0f, retro, false, { 1.0f, 1.011579f, 1.0f, 0, 0.15f, 0, 0.1f, 0, 0, 0, 0, 0, 2.51f, 0, 0, 0 } },
        { 1.0f, retro, false, { 19.952623f, 0.98044f, 0.5f, 0, 1.0f, 0.28f, 0.28f, 0, 0.45f, 0, 0, 0.4f, 2.51f, 0, 0, 0 } },
        { 1.0f, fuzz, true, { 199.52623f, 1.28356f, 0.4f, 0.15f, 0.35f, -0.45f, 0.5f, 0, 0.7f, 0, 0.1f, 0.2f, 5.01f, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << " circuit " << c.circuit << " destroy " << c.destroy);
        stage.setDrive (c.drive, c.circuit, c.destroy, 0.0f);
        const auto actual = fields (SaturationStageProbe::targets (stage));
        const auto expected = fields (c.expected);
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 2e-4f * std::max (1.0f, std::abs (expected[i]))) << "field " << i;
    }
}

TEST_F (SaturationStageTest, PrepareLeavesDriveZeroRetroWithoutRamp)
{
    // A loud voicing first, so the test would fail if prepare kept any of it.
    voice (1.0f, fuzz, true, 1.0f);
    stage.prepare (spec (44100.0));

    // The very first read after prepare must already equal the drive 0 retro targets: prepare
    // leaves that voicing with no ramp from the previous one.
    const auto first = SaturationStageProbe::next (stage);
    stage.setDrive (0.0f, retro, false, 0.0f);
    EXPECT_TRUE (sameParams (first, SaturationStageProbe::targets (stage)));
}

TEST (SaturationStageRates, OversamplingAndRampFollowTheSampleRate)
{
    // The oversampling factor is 4 up to 50 kHz and 2 above it, and a full ramp lasts 8 ms of
    // oversampled samples rounded down: 176400 x 0.008 = 1411.2 gives 1411, and 100002 x 0.008 =
    // 800.016 gives 800.
    struct Case { double rate; double oversampled; int rampSteps; };
    const Case cases[] = {
        { 44100.0, 176400.0, 1411 },
        { 50000.0, 200000.0, 1600 },
        { 50001.0, 100002.0, 800 },
        { 96000.0, 192000.0, 1536 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate);
        SaturationStage stage;
        stage.prepare (spec (c.rate));
        EXPECT_EQ (SaturationStageProbe::oversampledRate (stage), c.oversampled);
        EXPECT_GT (stage.getLatencySamples(), 0);

        stage.setDrive (1.0f, fuzz, true, 0.0f);
        const auto targets = SaturationStageProbe::targets (stage);
        int reads = 0;
        // The cap ends the loop if the ramp never lands; reads + 1 counts the read that reached
        // the targets.
        while (! sameParams (SaturationStageProbe::next (stage), targets) && reads < 100000)
            ++reads;
        EXPECT_EQ (reads + 1, c.rampSteps);
    }
}

TEST (SaturationStageRates, LatencyIsZeroBeforePrepareAndShorterAtTwoTimes)
{
    SaturationStage unprepared;
    EXPECT_EQ (unprepared.getLatencySamples(), 0);

    SaturationStage four, two;
    four.prepare (spec (50000.0));
    two.prepare (spec (50001.0));
    // The four-times oversampler adds more latency than the two-times one.
    EXPECT_GT (four.getLatencySamples(), two.getLatencySamples());
}

TEST (SaturationStageRates, FewerThanTwoChannelsBuildOneChannelOversampler)
{
    struct Case { int channels; size_t expected; };
    // Zero or one prepared channel still builds a one-channel oversampler; from two channels up it
    // matches the count.
    const Case cases[] = { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        SaturationStage stage;
        stage.prepare (spec (48000.0, 256, c.channels));
        EXPECT_EQ (SaturationStageProbe::oversamplerChannels (stage), c.expected);
    }
}

TEST_F (SaturationStageTest, OutOfRangeControlsAreClamped)
{
    struct Setting { float drive; int circuit; float react; };
    struct Case { Setting given; Setting equivalent; };
    const Case cases[] = {
        { { -0.5f, tape, 0.0f }, { 0.0f, tape, 0.0f } },
        { { 2.0f, tape, 0.0f }, { 1.0f, tape, 0.0f } },
        { { 0.7f, -3, 0.0f }, { 0.7f, retro, 0.0f } },
        { { 0.7f, 9, 0.0f }, { 0.7f, cold, 0.0f } },
        { { 0.4f, alien, 3.0f }, { 0.4f, alien, 1.0f } },
        { { 0.4f, alien, -3.0f }, { 0.4f, alien, -1.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.given.drive << " " << c.given.circuit << " " << c.given.react);
        // The in-range equivalent is set first and its targets and per-block values recorded, then
        // the out-of-range setting must reproduce all of them.
        stage.setDrive (c.equivalent.drive, c.equivalent.circuit, false, c.equivalent.react);
        const auto expected = SaturationStageProbe::targets (stage);
        const float expectedSlew = SaturationStageProbe::slewStep (stage);
        const float expectedHold = SaturationStageProbe::holdRateHz (stage);
        const float expectedQuant = SaturationStageProbe::quantStep (stage);

        stage.setDrive (c.given.drive, c.given.circuit, false, c.given.react);
        EXPECT_TRUE (sameParams (SaturationStageProbe::targets (stage), expected));
        EXPECT_EQ (SaturationStageProbe::slewStep (stage), expectedSlew);
        EXPECT_EQ (SaturationStageProbe::holdRateHz (stage), expectedHold);
        EXPECT_EQ (SaturationStageProbe::quantStep (stage), expectedQuant);
    }
}

TEST_F (SaturationStageTest, TapeCorrectionInterpolatesBetweenBreakpoints)
{
    stage.setDrive (0.5f, tape, false, 0.0f);
    const auto p = SaturationStageProbe::targets (stage);
    // -2.9 dB at 0.45 and -3.0 dB at 0.6: a third of the way gives about -2.933 dB.
    const float correction = std::pow (10.0f, -2.93333f / 20.0f);
    // The expected make-up gain is the interpolated correction divided by the drive compensation 1
    // + sqrt((driveGain - 1) / 39).
    EXPECT_NEAR (p.makeupGain, correction / (1.0f + std::sqrt ((p.driveGain - 1.0f) / 39.0f)), 1e-5f);
}

TEST_F (SaturationStageTest, CorrectionTableAtEveryBreakpoint)
{
    // The circuits' make-up corrections in dB, read back through makeupGain at each breakpoint of kCorrDrive
    // (Destroy off, so only the top-fifth rise and the drive compensation divide it out).
    const float drives[8] = { 0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1.0f };
    // Rows follow the circuit order retro, alien, tape, fuzz, cold; columns follow drives.
    const float table[5][8] = {
        { 0.1f, -0.8f, -0.5f, -0.6f, 0.4f, 0.7f, 1.1f, 1.5f },
        { 2.0f, 1.1f, 1.0f, 2.0f, 4.1f, 6.5f, 6.5f, 6.5f },
        { -0.8f, -1.1f, -1.5f, -2.9f, -3.0f, -2.9f, -2.7f, -2.5f },
        { -0.4f, 1.1f, 2.9f, 3.6f, 4.6f, 5.5f, 6.5f, 6.5f },
        { 1.6f, 0.6f, -1.0f, -2.0f, -1.9f, -1.7f, -1.5f, -1.1f },
    };

    for (int circuit = retro; circuit <= cold; ++circuit)
        for (int c = 0; c < 8; ++c)
        {
            SCOPED_TRACE (testing::Message() << "circuit " << circuit << " drive " << drives[c]);
            stage.setDrive (drives[c], circuit, false, 0.0f);
            const auto p = SaturationStageProbe::targets (stage);
            // Above drive 0.8 the make-up rises linearly to 1.4 at drive 1, so 0.9 gives 1.2;
            // multiplying by the compensation and dividing by the rise isolates the table's
            // correction, and the max() keeps sqrt off negative values.
            const float rise = drives[c] < 0.8f ? 1.0f : 1.0f + 0.4f * (drives[c] - 0.8f) / 0.2f;
            const float compensation = 1.0f + std::sqrt (std::max ((p.driveGain - 1.0f) / 39.0f, 0.0f));
            EXPECT_NEAR (SignalTest::toDb (p.makeupGain * compensation / rise), table[circuit][c], 1e-4f);
        }
}

TEST_F (SaturationStageTest, PerBlockValuesSpanTheDriveRange)
{
    struct Case { float drive; double slewTimesRate; float holdRate; float quantTimes; };
    // At 44.1 kHz, slew in units per oversampled second runs from 60000 at drive 0 to 5000 at
    // drive 1, the hold rate from 48000 Hz to 6000 Hz, and the quantising step from ceiling /
    // 32768 to ceiling / 16.
    const Case cases[] = { { 0.0f, 60000.0, 48000.0f, 32768.0f }, { 1.0f, 5000.0, 6000.0f, 16.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drive);
        stage.setDrive (c.drive, cold, false, 0.0f);
        const auto ceiling = SaturationStageProbe::targets (stage).ceiling;
        // 176400 Hz is the fixture's oversampled rate.
        EXPECT_NEAR (SaturationStageProbe::slewStep (stage) * 176400.0, c.slewTimesRate, c.slewTimesRate * 1e-6);
        EXPECT_NEAR (SaturationStageProbe::holdRateHz (stage), c.holdRate, c.holdRate * 1e-6f);
        EXPECT_NEAR (SaturationStageProbe::quantStep (stage) * c.quantTimes, ceiling, ceiling * 1e-6f);
    }
}

TEST_F (SaturationStageTest, ColdOnlyCrushes)
{
    for (float drive : { 0.0f, 0.3f, 0.7f, 1.0f })
    {
        SCOPED_TRACE (drive);
        stage.setDrive (drive, cold, false, 0.0f);
        const auto p = SaturationStageProbe::targets (stage);
        // Cold leaves every other effect amount at exactly zero at every drive tried, with crush
        // fully on.
        for (float amount : { p.softness, p.bias, p.dynamicBias, p.fold, p.rectify, p.ringMod, p.feedback, p.slew })
            EXPECT_EQ (amount, 0.0f);
        EXPECT_EQ (p.crush, 1.0f);
    }
}

TEST_F (SaturationStageTest, NearlyEqualTargetKeepsTheRampRunning)
{
    stage.setDrive (1.0f, retro, false, 0.0f);
    for (int i = 0; i < 100; ++i)
        SaturationStageProbe::next (stage);

    // Setting the same voicing again 100 reads into its ramp must not restart it: only 1411 - 100
    // reads remain, where a restart would need 1411 more.
    stage.setDrive (1.0f, retro, false, 0.0f);
    const auto targets = SaturationStageProbe::targets (stage);
    int reads = 1;
    while (! sameParams (SaturationStageProbe::next (stage), targets))
        ++reads;
    EXPECT_EQ (reads, 1411 - 100);
}

TEST_F (SaturationStageTest, ResetEndsRampAtTargetAndClearsMemories)
{
    auto signal = SignalTest::noise (2, 512, 0.8f);
    const auto expected = processedByFreshStage (signal, 0.8f, alien, false, 0.5f);

    stage.setDrive (0.8f, alien, false, 0.5f);
    // Processing with the ramp still running fills the filters, envelopes and meters that reset()
    // must clear.
    auto noise = SignalTest::noise (2, 300, 1.0f, 7);
    stage.process (noise);
    stage.reset();
    EXPECT_EQ (stage.gateLevel.load(), 0.0f);
    EXPECT_EQ (stage.hitLevel.load(), 0.0f);

    auto actual = signal;
    stage.process (actual);
    // Bit-for-bit agreement with a fresh, snapped stage shows reset() both ends the ramp at its
    // targets and clears every memory.
    EXPECT_TRUE (SignalTest::sameBits (actual, expected));
}

TEST (SaturationStageSilence, SilenceInGivesExactSilenceOut)
{
    for (int circuit = retro; circuit <= cold; ++circuit)
        for (float drive : { 0.0f, 0.5f, 1.0f })
            for (bool destroy : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "circuit " << circuit << " drive " << drive << " destroy " << destroy);
                SaturationStage stage;
                stage.prepare (spec (44100.0));
                // React at its maximum and four blocks, so ramps and envelopes run; no circuit,
                // drive or Destroy setting may make any output from zeros.
                stage.setDrive (drive, circuit, destroy, 1.0f);

                for (int block = 0; block < 4; ++block)
                {
                    juce::AudioBuffer<float> buffer (2, 512);
                    buffer.clear();
                    stage.process (buffer);
                    EXPECT_EQ (buffer.getMagnitude (0, 0, 512), 0.0f);
                    EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
                }
            }
}

TEST_F (SaturationStageTest, LevelsFallAfterLoudInputStops)
{
    voice (0.7f, fuzz);
    auto loud = SignalTest::sine (2, 512, 220.0, 44100.0, 0.9f);
    stage.process (loud);
    const float hit = stage.hitLevel.load();
    // The 0.9 sine must drive the hit meter above 0.5, so the fall that follows is measured from a
    // real level.
    EXPECT_GT (hit, 0.5f);

    // 200 blocks of 512 samples are about 2.3 s at 44.1 kHz, long enough for both meters to fall
    // below 1e-3.
    for (int block = 0; block < 200; ++block)
    {
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        stage.process (silence);
    }
    EXPECT_LT (stage.hitLevel.load(), 1e-3f);
    EXPECT_LT (stage.gateLevel.load(), 1e-3f);
}

TEST (SaturationStageLimiter, SoftOutputLimitCases)
{
    struct Case { float x; float envelopeBefore; float out; float envelopeAfter; };
    // The envelope jumps to |x| when larger and otherwise decays by 0.9997 per call, and the
    // output is x divided by the envelope only while the envelope is above 1: (-3, 1) gives
    // envelope 3 and output -1, while (0.2, 0.5) decays to 0.49985 and passes 0.2 unchanged.
    const Case cases[] = {
        { 0.5f, 0.0f, 0.5f, 0.5f },
        { 2.0f, 0.0f, 1.0f, 2.0f },
        { -3.0f, 1.0f, -1.0f, 3.0f },
        { 0.5f, 2.0f, 0.5f / (2.0f * 0.9997f), 2.0f * 0.9997f },
        { 0.2f, 0.5f, 0.2f, 0.5f * 0.9997f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.x << " " << c.envelopeBefore);
        float envelope = c.envelopeBefore;
        EXPECT_FLOAT_EQ (SaturationStage::softOutputLimit (c.x, envelope), c.out);
        EXPECT_FLOAT_EQ (envelope, c.envelopeAfter);
    }
}

TEST_F (SaturationStageTest, LoudFuzzDestroyIsBoundedByTheLimiter)
{
    stage.setDrive (1.0f, fuzz, true, 0.0f);
    const auto p = SaturationStageProbe::targets (stage);
    SaturationStage::ChannelState state;

    int raised = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Full transient blend lets the clean input through on top of the clipped signal.
        const float x = 4.0f * (float) std::sin (0.01 * i) + ((i % 97) == 0 ? 3.0f : 0.0f);
        const float before = state.limitEnv;
        const float y = stage.shapeSample (x, state, p, p.driveGain, 0.0f, 1.0f, 1.0f, p.makeupGain, false);
        EXPECT_LE (std::abs (y), 1.0f / 0.9997f);
        // A sample that raises the envelope above 1 sets it to |x|, so its output must sit exactly
        // at unit magnitude; raised > 0 shows the limiter engaged at all.
        if (state.limitEnv > before && state.limitEnv > 1.0f)
        {
            ++raised;
            EXPECT_EQ (std::abs (y), 1.0f);
        }
    }
    EXPECT_GT (raised, 0);
}

TEST (SaturationStageHold, ColdRefreshRateFollowsDrive)
{
    struct Case { float drive; int perSecond; };
    const Case cases[] = { { 0.0f, 16800 }, { 1.0f, 2100 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drive);
        SaturationStage stage;
        // One-sample blocks, so each process call is one host sample and at most one refresh can
        // be counted per call.
        stage.prepare (spec (44100.0, 1));
        stage.setDrive (c.drive, cold, false, 0.0f);
        stage.snapSmoothers();

        // Silence keeps the drive envelope at 0; each host sample is four oversampled ones,
        // so at most one refresh falls in it and shows as the clock phase wrapping.
        int refreshes = 0;
        juce::AudioBuffer<float> sample (2, 1);
        for (int i = 0; i < 44100; ++i)
        {
            const double before = SaturationStageProbe::holdPhase (stage);
            sample.clear();
            stage.process (sample);
            if (SaturationStageProbe::holdPhase (stage) < before)
                ++refreshes;
        }
        // A tolerance of one allows for a partial clock period at either end of the second.
        EXPECT_NEAR (refreshes, c.perSecond, 1);
    }
}

TEST_F (SaturationStageTest, CrushHoldsTheQuantisedValueBetweenTicks)
{
    stage.setDrive (1.0f, cold, false, 0.0f);
    const auto p = SaturationStageProbe::targets (stage);
    const float step = SaturationStageProbe::quantStep (stage);
    SaturationStage::ChannelState state;

    for (int i = 0; i < 400; ++i)
    {
        // The tick is passed in directly every 40 samples, bypassing the stage's own clock.
        const bool tick = i % 40 == 0;
        const float x = 0.3f * (float) std::sin (0.05 * i);
        const float heldBefore = state.holdValue;
        stage.shapeSample (x, state, p, p.driveGain, 0.0f, 0.0f, 0.0f, p.makeupGain, tick);
        // On a tick the held value is re-quantised to a whole multiple of quantStep; between ticks
        // it must not move, and lastOut follows it within 1e-6.
        if (tick)
            EXPECT_FLOAT_EQ (state.holdValue / step, std::round (state.holdValue / step));
        else
            EXPECT_EQ (state.holdValue, heldBefore);
        EXPECT_NEAR (state.lastOut, state.holdValue, 1e-6f);
    }
}

TEST_F (SaturationStageTest, ReactBelowThresholdLeavesDriveAlone)
{
    struct Case { float react; bool envelopeMoves; };
    // React 0.0005 lies below the threshold, so the envelope stays at zero and the output is
    // bit-identical to React 0; 0.002 moves the envelope and changes the output.
    const Case cases[] = { { 0.0005f, false }, { 0.002f, true } };

    auto signal = SignalTest::sine (2, 512, 440.0, 44100.0, 0.5f);
    const auto withoutReact = processedByFreshStage (signal, 0.6f, retro, false, 0.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.react);
        // Re-preparing clears the React envelope left by the previous case.
        stage.prepare (spec (44100.0));
        voice (0.6f, retro, false, c.react);
        auto output = signal;
        stage.process (output);
        EXPECT_EQ (SaturationStageProbe::reactEnv (stage) > 0.0f, c.envelopeMoves);
        EXPECT_EQ (SignalTest::sameBits (output, withoutReact), ! c.envelopeMoves);
    }
}

TEST_F (SaturationStageTest, EmptyBlockZeroesGateAndKeepsHit)
{
    voice (0.5f, retro);
    auto loud = SignalTest::noise (2, 512, 0.9f);
    stage.process (loud);
    const float hit = stage.hitLevel.load();
    EXPECT_GT (hit, 0.0f);
    EXPECT_GT (stage.gateLevel.load(), 0.0f);

    // An empty block sets the gate meter to zero but leaves the hit meter at its last value.
    juce::AudioBuffer<float> empty (2, 0);
    stage.process (empty);
    EXPECT_EQ (stage.gateLevel.load(), 0.0f);
    EXPECT_EQ (stage.hitLevel.load(), hit);
}

TEST (SaturationStageUnprepared, ProcessLeavesBufferAndLevelsAlone)
{
    SaturationStage stage;
    auto signal = SignalTest::noise (2, 64, 1.0f);
    auto buffer = signal;
    // An unprepared stage leaves the buffer bit-identical and the meters at zero.
    stage.process (buffer);
    EXPECT_TRUE (SignalTest::sameBits (buffer, signal));
    EXPECT_EQ (stage.hitLevel.load(), 0.0f);
    EXPECT_EQ (stage.gateLevel.load(), 0.0f);
}

TEST (SaturationStageBlocks, LongBlockMatchesOneBlockOfAStageSizedForIt)
{
    auto signal = SignalTest::noise (2, 1000, 0.7f);

    SaturationStage small, large;
    small.prepare (spec (44100.0, 64));
    large.prepare (spec (44100.0, 1024));
    // Smoothers are not snapped, so the ramp is still running while the small stage splits the
    // 1000 samples into pieces; output and meters must still match the single block exactly.
    for (auto* s : { &small, &large })
        s->setDrive (0.9f, alien, true, 0.4f);

    auto fromSmall = signal;
    auto fromLarge = signal;
    small.process (fromSmall);
    large.process (fromLarge);

    EXPECT_TRUE (SignalTest::sameBits (fromSmall, fromLarge));
    EXPECT_EQ (small.gateLevel.load(), large.gateLevel.load());
    EXPECT_EQ (small.hitLevel.load(), large.hitLevel.load());
}

TEST (SaturationStageBlocks, ExtraChannelsPassThroughUntouched)
{
    auto signal = SignalTest::noise (3, 256, 0.7f);
    SaturationStage stereo, reference;
    for (auto* s : { &stereo, &reference })
    {
        s->prepare (spec (44100.0, 256, 2));
        s->setDrive (0.8f, tape, false, 0.0f);
    }

    auto three = signal;
    stereo.process (three);

    juce::AudioBuffer<float> two (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        two.copyFrom (ch, 0, signal, ch, 0, 256);
    reference.process (two);

    // The first two channels come out as from a two-channel stage, and the third, beyond the
    // prepared count, passes through unchanged.
    EXPECT_TRUE (SignalTest::sameBits (three, 0, two, 0));
    EXPECT_TRUE (SignalTest::sameBits (three, 1, two, 1));
    EXPECT_TRUE (SignalTest::sameBits (three, 2, signal, 2));
}

TEST (SaturationStageBlocks, MonoBufferMatchesMonoPreparedStage)
{
    auto signal = SignalTest::noise (1, 512, 0.7f);
    SaturationStage stereo, mono;
    stereo.prepare (spec (48000.0, 512, 2));
    mono.prepare (spec (48000.0, 512, 1));

    // Three blocks carry state over between calls, and the non-zero magnitude shows the default
    // drive 0 retro voicing still produces output, so the match is not just two silences.
    for (int block = 0; block < 3; ++block)
    {
        auto a = signal;
        auto b = signal;
        stereo.process (a);
        mono.process (b);
        EXPECT_TRUE (SignalTest::sameBits (a, b));
        EXPECT_GT (a.getMagnitude (0, 512), 0.0f);
    }
}
