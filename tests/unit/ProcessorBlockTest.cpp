/*
 * Drives SorvexProcessor through processBlock with the shared harness and checks the block-level
 * behaviour: the reported latency and the matching dry-path delay, the tone ramp per block, the
 * drive-dependent emphasis shelves, the circuit lowpass cutoff, empty and mono blocks, blocks
 * larger than announced, host bypass, processing after release, and channels beyond the stereo
 * pair. SorvexProcessorProbe reads internal values such as the block tone, the shelves, the stress
 * and the cutoff target. Many cases compare the output with the input delayed by the latency and
 * scaled by the level gain, and expect zero mismatches.
 */
#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/SorvexProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ProcessorHarness;

namespace
{
    class ProcessorBlock : public ProcessorTest
    {
    protected:
        // Returns false at the first NaN or infinite sample; a buffer with no channels or no
        // samples counts as finite.
        static bool allFinite (const juce::AudioBuffer<float>& buffer)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        return false;
            return true;
        }
    };
}

TEST_F (ProcessorBlock, ReportsTheSaturationLatencyAndDelaysTheDryPathByIt)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

    for (double rate : rates)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        // Mix 0 leaves only the dry path, so the output must be the input shifted by the latency.
        setParameter (processor, "mix", 0.0f);
        prepare (rate, 256);

        const int latency = processor.getLatencySamples();
        EXPECT_GT (latency, 0);
        // The processor's whole latency is the saturation stage's latency.
        EXPECT_EQ (latency, processor.saturation.getLatencySamples());

        // An impulse through the dry path comes out exactly `latency` samples later.
        juce::AudioBuffer<float> input (2, 1000);
        input.clear();
        input.setSample (0, 10, 1.0f);
        input.setSample (1, 10, -1.0f);
        auto output = input;
        process (processor, output, 256);
        EXPECT_EQ (countMismatchesWithDelayedInput (input, output, latency, levelGain (processor)), 0);
    }
}

TEST_F (ProcessorBlock, ToneReachesItsTargetInWholeBlockSteps)
{
    struct Case { double rate; int block; };
    const Case cases[] = { { 44100.0, 64 }, { 44100.0, 441 }, { 48000.0, 512 }, { 96000.0, 1000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        SorvexProcessor p;
        p.prepareToPlay (c.rate, c.block);
        setParameter (p, "tone", 1.0f);

        // At 44100 Hz the ramp is floor(1323.0) = 1323 samples. With blocks of 64, blocksToTarget
        // = (1323 + 63) / 64 = 21; with blocks of 441, it is exactly 3.
        const int rampLength = (int) std::floor (0.03 * c.rate);
        const int blocksToTarget = (rampLength + c.block - 1) / c.block;
        // Two extra blocks past the target check that tone holds at 1.0 afterwards.
        auto audio = constant (2, c.block * (blocksToTarget + 2), 0.0f);

        for (int b = 1; b <= blocksToTarget + 2; ++b)
        {
            process (p, audio, c.block, (b - 1) * c.block, b * c.block);
            const float tone = SorvexProcessorProbe::blockTone (p);
            if (b < blocksToTarget)
            {
                EXPECT_LT (tone, 1.0f) << "block " << b;
                // Before the target, the tone after block b is the share of the ramp covered so
                // far; for example, b = 1 with 64-sample blocks at 44100 Hz gives 64 / 1323.
                EXPECT_NEAR (tone, (float) (b * c.block) / (float) rampLength, 1.0e-4f) << "block " << b;
            }
            else
            {
                EXPECT_EQ (tone, 1.0f) << "block " << b;
            }
        }
    }
}

TEST_F (ProcessorBlock, EmphasisShelvesFollowDrive)
{
    struct Case { float drive; float preDb; float postDb; };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 0.2f, 0.0f, 0.0f },   // flat up to 0.2
        { 0.6f, -3.0f, 1.5f },
        { 1.0f, -6.0f, 3.0f },  // full depth, half restored after the drive
    };

    const auto magnitudeDbAt10Hz = [] (const LowShelf& shelf)
    {
        // Reading the filter's response at 10 Hz checks that its coefficients were rebuilt to
        // match gainDb, and not only that the number was stored.
        return juce::Decibels::gainToDecibels ((float) shelf.filters.state->getMagnitudeForFrequency (10.0, kRate));
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("drive " + juce::String (c.drive));
        setParameter (processor, "drive", c.drive);
        // prepare comes after drive is set, so the shelves are built for the new drive.
        prepare();
        auto audio = noise (2, kBlock, 0.3f);
        process (processor, audio, kBlock);

        EXPECT_NEAR (SorvexProcessorProbe::preShelf (processor).gainDb, c.preDb, 1.0e-3f);
        EXPECT_NEAR (SorvexProcessorProbe::postShelf (processor).gainDb, c.postDb, 1.0e-3f);
        EXPECT_NEAR (magnitudeDbAt10Hz (SorvexProcessorProbe::preShelf (processor)), c.preDb, 0.05f);
        EXPECT_NEAR (magnitudeDbAt10Hz (SorvexProcessorProbe::postShelf (processor)), c.postDb, 0.05f);
    }
}

TEST_F (ProcessorBlock, CircuitLowpassCutoffFollowsCircuitStressAndTheBound)
{
    struct Case { int circuit; double rate; bool transients; float minHz; float maxHz; };
    // The cutoff is bounded at 0.49 × rate: 23520 Hz at 48 kHz and 21609 Hz at 44.1 kHz. A 16001
    // Hz minimum means transients must lift Retro above its resting 16000 Hz.
    const Case cases[] = {
        { 0, 44100.0, false, 16000.0f, 16000.0f },   // Retro at rest
        { 2, 48000.0, false, 11000.0f, 11000.0f },   // Tape at rest
        { 0, 48000.0, true, 16001.0f, 23520.0f },    // transients open Retro, at most to 0.49 x rate
        { 4, 44100.0, false, 21609.0f, 21609.0f },   // Cold's 22 kHz is above the bound
        { 4, 44100.0, true, 21609.0f, 21609.0f },    // and stays there whatever the stress
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("circuit " + juce::String (c.circuit) + " at " + juce::String (c.rate)
                      + (c.transients ? " with transients" : " at rest"));
        SorvexProcessor p;
        setParameter (p, "mode", (float) c.circuit);
        setParameter (p, "drive", 0.5f);
        p.prepareToPlay (c.rate, kBlock);

        // Clicks every 100 ms drive the transient measure; silence leaves it at 0.
        const int length = (int) c.rate / 2;
        auto audio = constant (2, length, 0.0f);
        // At every tenth of a second, both channels get 64 samples at 0.9.
        if (c.transients)
            for (int i = 0; i < length; i += (int) c.rate / 10)
                for (int k = 0; k < 64 && i + k < length; ++k)
                    audio.setSample (0, i + k, 0.9f), audio.setSample (1, i + k, 0.9f);

        // Stop right after a click, while the stress is high.
        const int end = c.transients ? ((int) (0.4 * c.rate) / kBlock + 1) * kBlock : length;
        // With transients, end is the first block boundary past 0.4 × rate, where a click starts,
        // so the run stops within a block after that click.
        process (p, audio, kBlock, 0, end);

        if (c.transients)
            EXPECT_GT (SorvexProcessorProbe::stress (p), 0.01f);
        else
            EXPECT_EQ (SorvexProcessorProbe::stress (p), 0.0f);
        // The 0.5 Hz margin allows for float rounding of the cutoff target.
        EXPECT_GE (SorvexProcessorProbe::cutoffTargetHz (p), c.minHz - 0.5f);
        EXPECT_LE (SorvexProcessorProbe::cutoffTargetHz (p), c.maxHz + 0.5f);
    }
}

TEST_F (ProcessorBlock, EmptyBlocksTouchNothingAndZeroThePeaks)
{
    struct Case { int channels; int samples; };
    // Covers zero samples with any channel count, and zero channels with samples present.
    const Case cases[] = { { 2, 0 }, { 1, 0 }, { 0, 0 }, { 0, 64 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.samples) + " samples");
        auto loud = noise (2, kBlock, 0.9f);
        process (processor, loud, kBlock);
        // The loud block first makes both peaks non-zero, so the empty block must actively reset
        // them.
        ASSERT_GT (processor.inputPeak.load(), 0.0f);
        ASSERT_GT (processor.outputPeak.load(), 0.0f);

        juce::AudioBuffer<float> empty (c.channels, c.samples);
        juce::MidiBuffer midi;
        processor.processBlock (empty, midi);
        EXPECT_EQ (processor.inputPeak.load(), 0.0f);
        EXPECT_EQ (processor.outputPeak.load(), 0.0f);

        // A normal block after the empty one shows that the empty call left no state that breaks
        // later processing.
        auto after = noise (2, kBlock, 0.5f, 4);
        process (processor, after, kBlock);
        EXPECT_TRUE (allFinite (after));
    }
}

TEST_F (ProcessorBlock, MonoBlocksRunTheWholeChainOnChannelZero)
{
    setParameter (processor, "mix", 0.0f);
    setParameter (processor, "drive", 0.6f);
    prepare();

    // A single-channel input; the dry check shows channel 0 gets the full latency and level.
    const auto input = noise (1, 3000, 0.5f, 21);
    auto dry = input;
    process (processor, dry, 256);
    EXPECT_EQ (countMismatchesWithDelayedInput (input, dry, processor.getLatencySamples(), levelGain (processor)), 0);

    setParameter (processor, "mix", 1.0f);
    // Re-prepared after mix changes before the wet run.
    prepare();
    auto wet = input;
    process (processor, wet, 256);
    EXPECT_TRUE (allFinite (wet));
    // Samples 1000 to 2999 must carry signal, so the wet path runs well past its start-up.
    EXPECT_GT (wet.getRMSLevel (0, 1000, 2000), 0.01f);
    EXPECT_GT (processor.outputPeak.load(), 0.0f);
}

TEST_F (ProcessorBlock, BlocksLongerThanAnnouncedAreProcessedWhole)
{
    struct Case { float mix; int circuit; };
    const Case cases[] = { { 0.0f, 0 }, { 1.0f, 0 }, { 1.0f, 3 }, { 1.0f, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mix " + juce::String (c.mix) + ", circuit " + juce::String (c.circuit));
        SorvexProcessor p;
        setParameter (p, "mix", c.mix);
        setParameter (p, "mode", (float) c.circuit);
        setParameter (p, "drive", 0.7f);
        setParameter (p, "punish", 1.0f);
        // Announced at 128 samples, but the blocks below are 1000.
        p.prepareToPlay (kRate, 128);

        const auto input = noise (2, 4 * 1000, 0.8f, 2);
        auto output = input;
        process (p, output, 1000);  // each block almost eight times the announced size
        EXPECT_TRUE (allFinite (output));
        // An upper bound on the magnitude that any output from this drive and Destroy setting must
        // stay under.
        EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 8.0f);

        if (c.mix == 0.0f)
            EXPECT_EQ (countMismatchesWithDelayedInput (input, output, p.getLatencySamples(), levelGain (p)), 0);
        else
            EXPECT_GT (output.getRMSLevel (0, 1000, 3000), 0.01f) << "the processed signal runs on past the announced size";
    }
}

TEST_F (ProcessorBlock, HostBypassPassesTheInputDelayedByTheLatency)
{
    // The host keeps compensating the reported latency while it bypasses the plug-in.
    struct Case { int channels; int announced; int block; };
    const Case cases[] = {
        { 2, 512, 512 },
        { 1, 512, 300 },   // mono, blocks that do not divide the length
        { 2, 128, 1000 },  // blocks longer than announced
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, blocks of " + juce::String (c.block));
        SorvexProcessor p;
        setParameter (p, "drive", 1.0f);
        setParameter (p, "punish", 1.0f);
        // With everything at maximum, any gain leaking into the bypassed path would show up as
        // mismatches.
        setParameter (p, "level", 1.0f);  // no gain of any kind may reach the bypassed signal
        p.prepareToPlay (kRate, c.announced);
        ASSERT_GT (p.getLatencySamples(), 0);

        const auto input = noise (c.channels, 4 * c.block, 0.7f, 13);
        auto output = input;
        // Runs the harness's host-bypass path rather than the normal one.
        process (p, output, c.block, 0, -1, Path::hostBypass);

        // A gain of 1.0: bypassed audio is only delayed, never scaled by Level.
        EXPECT_EQ (countMismatchesWithDelayedInput (input, output, p.getLatencySamples(), 1.0f), 0);
    }
}

TEST_F (ProcessorBlock, ReleaseKeepsTheStagesPreparedForMoreBlocks)
{
    setParameter (processor, "drive", 0.5f);
    prepare();
    auto first = noise (2, kBlock, 0.5f);
    process (processor, first, kBlock);

    processor.releaseResources();
    auto second = noise (2, 4 * kBlock, 0.5f, 8);
    process (processor, second, kBlock);
    EXPECT_TRUE (allFinite (second));
    EXPECT_GT (second.getRMSLevel (0, kBlock, 3 * kBlock), 0.01f);
}

TEST_F (ProcessorBlock, ChannelsBeyondTheStereoPairPassThroughUndelayed)
{
    // Mix 0 leaves only the dry path, so a third channel comes out as it went in, scaled by
    // Level and not delayed, since the saturation stage that sets the latency skips it too.
    setParameter (processor, "mix", 0.0f);
    // A second processor fed only the first two channels serves as the reference for the
    // three-channel run.
    SorvexProcessor stereo;
    setParameter (stereo, "mix", 0.0f);
    prepare();
    stereo.prepareToPlay (kRate, kBlock);

    const auto input = noise (3, 4 * kBlock, 0.5f);
    auto output = input;
    process (processor, output, kBlock);

    juce::AudioBuffer<float> pair (2, input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        pair.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    process (stereo, pair, kBlock);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < pair.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), pair.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    juce::AudioBuffer<float> thirdIn (1, input.getNumSamples()), thirdOut (1, input.getNumSamples());
    thirdIn.copyFrom (0, 0, input, 2, 0, input.getNumSamples());
    thirdOut.copyFrom (0, 0, output, 2, 0, input.getNumSamples());
    // Zero delay, because the saturation stage that sets the latency skips the third channel.
    EXPECT_EQ (countMismatchesWithDelayedInput (thirdIn, thirdOut, 0, levelGain (processor)), 0);
}
