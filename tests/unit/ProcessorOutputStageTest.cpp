#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/SorvexProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ProcessorHarness;

using ProcessorOutputStage = ProcessorTest;

TEST_F (ProcessorOutputStage, MixZeroIsTheInputDelayedByTheLatency)
{
    setParameter (processor, "drive", 0.8f);
    setParameter (processor, "mix", 0.0f);
    prepare();

    const auto input = noise (2, 8000, 0.5f);
    auto output = input;
    process (processor, output, 300);  // blocks that do not divide the latency or the length

    ASSERT_GT (processor.getLatencySamples(), 0);
    EXPECT_EQ (countMismatchesWithDelayedInput (input, output, processor.getLatencySamples(), levelGain (processor)), 0);
}

TEST_F (ProcessorOutputStage, MixBlendsDryAndProcessedWithEqualPower)
{
    // Three identical chains; only the blend differs. Mix 1 must be the processed signal alone
    // and Mix 0.5 both at 0.7071.
    const float mixes[] = { 0.0f, 0.5f, 1.0f };
    std::vector<juce::AudioBuffer<float>> outputs;
    const auto input = noise (2, 6000, 0.4f, 7);

    for (float mix : mixes)
    {
        SorvexProcessor p;
        setParameter (p, "drive", 0.7f);
        setParameter (p, "mode", 3.0f);
        setParameter (p, "mix", mix);
        p.prepareToPlay (kRate, kBlock);
        auto out = input;
        process (p, out, kBlock);
        outputs.push_back (out);
    }

    const auto& dry = outputs[0];
    const auto& half = outputs[1];
    const auto& wet = outputs[2];
    const float weight = std::sqrt (0.5f);

    float wetDifference = 0.0f;
    float blendError = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            wetDifference = std::max (wetDifference, std::abs (wet.getSample (ch, i) - dry.getSample (ch, i)));
            const float blend = weight * (dry.getSample (ch, i) + wet.getSample (ch, i));
            blendError = std::max (blendError, std::abs (half.getSample (ch, i) - blend));
        }

    EXPECT_GT (wetDifference, 0.1f) << "Mix 1 should be the distorted signal, not the dry one";
    EXPECT_LT (blendError, 1.0e-5f);
}

TEST_F (ProcessorOutputStage, LevelScalesTheBlendDryPartIncluded)
{
    struct Case { float level; float gain; };
    const Case cases[] = {
        { 1.0f, 3.9810717f },  // +12 dB
        { 0.5f, 0.1f },        // -20 dB
        { 0.25f, 0.01f },      // -40 dB
        { 0.0f, 0.0f },        // silence
    };

    const auto input = noise (2, 4096, 0.25f, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("level " + juce::String (c.level));
        setParameter (processor, "mix", 0.0f);
        setParameter (processor, "level", c.level);
        prepare();

        auto output = input;
        process (processor, output, kBlock);
        EXPECT_EQ (countMismatchesWithDelayedInput (input, output, processor.getLatencySamples(), c.gain), 0);
    }
}

TEST_F (ProcessorOutputStage, SilentLevelBypassSettlesAtQuarterOfDry)
{
    setParameter (processor, "level", 0.0f);
    prepare();

    const int seconds = (int) kRate;
    const auto input = noise (2, 4 * seconds, 0.5f, 11);
    auto output = input;

    process (processor, output, kBlock, 0, seconds);
    EXPECT_EQ (output.getMagnitude (0, seconds), 0.0f) << "Level 0 must be silent";

    setParameter (processor, "bypass", 1.0f);
    process (processor, output, kBlock, seconds, 4 * seconds);

    // The last second: the latency-aligned dry signal at -12 dB, the match gain's lower limit.
    const int latency = processor.getLatencySamples();
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 3 * seconds; i < 4 * seconds; ++i)
            worst = std::max (worst, std::abs (output.getSample (ch, i) - 0.25f * input.getSample (ch, i - latency)));
    EXPECT_LT (worst, 1.0e-7f);
    EXPECT_EQ (SorvexProcessorProbe::matchGain (processor), 0.25f);
}

TEST_F (ProcessorOutputStage, BypassMatchesTheLoudnessOfTheBlend)
{
    // Level 1 with Mix 0 makes the blend the dry signal at +12 dB; bypassed, the dry signal
    // is raised to the same loudness, so switching changes (almost) nothing.
    setParameter (processor, "mix", 0.0f);
    setParameter (processor, "level", 1.0f);
    prepare();

    const int second = (int) kRate;
    auto audio = noise (2, 4 * second, 0.2f, 5);
    process (processor, audio, kBlock, 0, 2 * second);
    setParameter (processor, "bypass", 1.0f);
    process (processor, audio, kBlock, 2 * second, 4 * second);

    const float before = audio.getRMSLevel (0, second, second);
    const float after = audio.getRMSLevel (0, 3 * second, second);
    EXPECT_NEAR (after / before, 1.0f, 0.01f);
    EXPECT_NEAR (SorvexProcessorProbe::matchGain (processor), 3.981f, 0.02f);
}

TEST_F (ProcessorOutputStage, BypassCrossfadeEndsAfterFifteenMilliseconds)
{
    struct Case { double rate; int block; };
    const Case cases[] = { { 44100.0, 64 }, { 44100.0, 500 }, { 48000.0, 100 }, { 48000.0, 512 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        SorvexProcessor p;
        // A silent blend holds the match gain at 0.25, so the bypassed output is 0.25 x dry
        // and the crossfade position can be read off the output.
        setParameter (p, "level", 0.0f);
        setParameter (p, "mix", 0.0f);
        p.prepareToPlay (c.rate, c.block);

        const int settle = (int) (0.2 * c.rate);
        const int total = settle + 2000;
        auto audio = constant (2, total, 0.5f);
        process (p, audio, c.block, 0, settle);
        setParameter (p, "bypass", 1.0f);
        process (p, audio, c.block, settle, total);

        int firstFull = -1;
        for (int i = settle; i < total && firstFull < 0; ++i)
            if (audio.getSample (0, i) == 0.125f && audio.getSample (1, i) == 0.125f)
                firstFull = i - settle;

        const int rampLength = (int) std::floor (0.015 * c.rate);
        EXPECT_EQ (firstFull + 1, rampLength);
        EXPECT_LT (audio.getSample (0, settle), 0.125f * 2.0f / (float) rampLength);
        EXPECT_EQ (audio.getSample (0, total - 1), 0.125f);
    }
}

TEST_F (ProcessorOutputStage, PreparedWhileBypassedStartsBypassed)
{
    // With the blend at +12 dB and the match gain still 1, any crossfade would show as a
    // louder start; a processor prepared while bypassed passes the dry signal from sample 0.
    setParameter (processor, "mix", 0.0f);
    setParameter (processor, "level", 1.0f);
    setParameter (processor, "bypass", 1.0f);
    prepare();

    const auto input = noise (2, kBlock, 0.5f, 9);
    auto output = input;
    process (processor, output, kBlock);
    EXPECT_EQ (countMismatchesWithDelayedInput (input, output, processor.getLatencySamples(), 1.0f), 0);
}

TEST_F (ProcessorOutputStage, PeaksAreTheLargestAbsoluteSamplesOfTheBlock)
{
    setParameter (processor, "mix", 0.0f);
    setParameter (processor, "level", 0.5f);
    prepare();

    // The impulse on the block's last sample leaves the dry path one latency later, in the
    // next block, at -20 dB.
    ASSERT_GT (processor.getLatencySamples(), 0);
    auto audio = constant (2, kBlock, 0.0f);
    audio.setSample (1, kBlock - 1, -0.8f);
    process (processor, audio, kBlock);
    EXPECT_EQ (processor.inputPeak.load(), 0.8f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);

    auto next = constant (2, kBlock, 0.0f);
    process (processor, next, kBlock);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);
    EXPECT_NEAR (processor.outputPeak.load(), 0.08f, 1.0e-6f);
}
