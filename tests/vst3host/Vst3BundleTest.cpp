#include <juce_audio_processors/juce_audio_processors.h>

#include "support/NoDisplay.h"
#include "unit/SignalTestHelpers.h"

#include <gtest/gtest.h>

// Loads the built VST3 bundle through JUCE's own VST3 hosting, the way a host would,
// so the deliverable itself is checked and not only the library inside it.
namespace
{
    std::unique_ptr<juce::AudioPluginInstance> loadBundle (juce::PluginDescription& description)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, SORVEX_VST3_BUNDLE);
        if (found.size() != 1)
            return {};

        description = *found[0];
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    class Vst3Bundle : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            plugin = loadBundle (description);
            ASSERT_NE (plugin, nullptr) << "could not load " << SORVEX_VST3_BUNDLE;
        }

        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };
}

TEST_F (Vst3Bundle, DescribesItself)
{
    EXPECT_EQ (description.name, "Quorvane Sorvex");
    EXPECT_EQ (description.manufacturerName, "Quorvane");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_TRUE (description.category.contains ("Distortion")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (plugin->getName(), "Quorvane Sorvex");
}

TEST_F (Vst3Bundle, ExposesTheNineParametersInOrder)
{
    const juce::StringArray expected { "DRIVE", "TONE", "FILTER", "MIX", "LEVEL", "REACT", "CIRCUIT", "BYPASS", "DESTROY" };

    // The VST3 wrapper appends its own bypass control after ours.
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (parameters[i]->getName (100), expected[i]);
    }
    EXPECT_EQ (parameters[0]->getCurrentValueAsText(), "0.0");
    EXPECT_EQ (parameters[2]->getCurrentValueAsText(), "Bypass");
}

TEST_F (Vst3Bundle, ProcessesABlockOfAudio)
{
    constexpr int blockSize = 512;
    plugin->setPlayConfigDetails (2, 2, 48000.0, blockSize);
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float outputEnergy = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (block * blockSize + i)));

        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                outputEnergy += buffer.getSample (ch, i) * buffer.getSample (ch, i);
            }
    }
    plugin->releaseResources();

    EXPECT_GT (outputEnergy, 1.0f);
}

TEST_F (Vst3Bundle, HostBypassDelaysTheInputByTheReportedLatency)
{
    // The wrapper's own bypass control, switched on mid-stream: the host goes on compensating
    // the latency the plug-in reports, so the bypassed output must still be delayed by it.
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);

    constexpr int blockSize = 512;
    constexpr int bypassFrom = 2 * blockSize;
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        hostBypass->setValueNotifyingHost (0.0f);
        plugin->setPlayConfigDetails (2, 2, rate, blockSize);
        // The plug-in learns its latency when first activated at a rate and tells the host
        // through a restart request on the host's message loop, which this test does not run;
        // activated again, it is asked directly, as a host does on that request.
        plugin->prepareToPlay (rate, blockSize);
        plugin->releaseResources();
        plugin->prepareToPlay (rate, blockSize);
        const int latency = plugin->getLatencySamples();
        ASSERT_GT (latency, 0);

        const auto input = SignalTest::noise (2, 8 * blockSize, 0.5f);
        auto output = input;
        juce::MidiBuffer midi;
        for (int position = 0; position < output.getNumSamples(); position += blockSize)
        {
            if (position == bypassFrom)
                hostBypass->setValueNotifyingHost (1.0f);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, blockSize);
            plugin->processBlock (block, midi);
        }
        plugin->releaseResources();

        EXPECT_EQ (SignalTest::countMismatchesWithDelayedInput (input, output, latency, 1.0f, bypassFrom), 0);
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    runWithoutADisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
