#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ProcessorHarness;

using ProcessorHostBypass = ProcessorTest;

TEST_F (ProcessorHostBypass, SwitchingMidStreamNeitherRepeatsNorDropsSamples)
{
    // With Mix 0 the processed output is the delayed input as well, so the whole stream must be
    // the input delayed by the latency, whichever entry the host called for each stretch.
    struct Stretch { int length; int block; Path path; };
    const Stretch stretches[] = {
        { 700, 300, Path::normal },
        { 3, 3, Path::hostBypass },      // shorter than the latency
        { 1, 1, Path::normal },
        { 2, 2, Path::hostBypass },
        { 1500, 512, Path::hostBypass },
        { 129, 64, Path::normal },       // back within the return fade
        { 1000, 1000, Path::hostBypass },  // longer than announced
        { 2000, 333, Path::normal },
        { 512, 512, Path::hostBypass },
    };

    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        SorvexProcessor p;
        setParameter (p, "drive", 0.8f);
        setParameter (p, "mix", 0.0f);
        p.prepareToPlay (kRate, kBlock);
        ASSERT_GT (p.getLatencySamples(), 0);

        int total = 0;
        for (const auto& stretch : stretches)
            total += stretch.length;

        const auto input = noise (channels, total, 0.5f, 21);
        auto output = input;
        int position = 0;
        for (const auto& stretch : stretches)
        {
            process (p, output, stretch.block, position, position + stretch.length, stretch.path);
            position += stretch.length;
        }

        EXPECT_EQ (countMismatchesWithDelayedInput (input, output, p.getLatencySamples(), levelGain (p)), 0);

        // The meters keep following the signal while the host bypasses.
        const int lastStart = total - kBlock;
        EXPECT_EQ (p.inputPeak.load(), input.getMagnitude (lastStart, kBlock));
        EXPECT_EQ (p.outputPeak.load(), output.getMagnitude (lastStart, kBlock));
    }
}

TEST_F (ProcessorHostBypass, ReturnFadesFromTheDelayedInputToTheProcessedOutput)
{
    struct Case { double rate; int block; };
    const Case cases[] = { { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 500 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        SorvexProcessor p;
        // Mix 0 at +12 dB: the processed output is the delayed input times 3.98 and the host's
        // bypass passes it at unity, so the fade's position can be read off the output.
        setParameter (p, "mix", 0.0f);
        setParameter (p, "level", 1.0f);
        p.prepareToPlay (c.rate, c.block);

        constexpr float in = 0.1f;
        const float processed = in * levelGain (p);
        const int rampLength = (int) std::floor (0.015 * c.rate);
        const int bypassFrom = 1000;
        const int returnAt = 3000;
        const int total = returnAt + rampLength + 1000;

        auto audio = constant (2, total, in);
        process (p, audio, c.block, 0, bypassFrom);
        process (p, audio, c.block, bypassFrom, returnAt, Path::hostBypass);
        process (p, audio, c.block, returnAt, total);

        ASSERT_EQ (audio.getSample (0, bypassFrom - 1), processed);
        ASSERT_EQ (audio.getSample (0, returnAt - 1), in);

        // The first sample back is one ramp step away from the bypassed signal ...
        EXPECT_LT (audio.getSample (0, returnAt) - in, (processed - in) * 2.0f / (float) rampLength);

        // ... and the output rises steadily until it is the processed signal, after 15 ms.
        int firstFull = -1;
        for (int i = returnAt; i < total && firstFull < 0; ++i)
        {
            ASSERT_GE (audio.getSample (0, i), audio.getSample (0, i - 1)) << "sample " << i;
            if (audio.getSample (0, i) == processed && audio.getSample (1, i) == processed)
                firstFull = i - returnAt;
        }
        EXPECT_EQ (firstFull + 1, rampLength);
        EXPECT_EQ (audio.getSample (1, total - 1), processed);
    }
}
