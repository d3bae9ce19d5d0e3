#pragma once

#include "processor/PluginProcessor.h"
#include "unit/SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

// Driving a whole processor the way a host does.
namespace ProcessorHarness
{
    // Sets a plain value through the normalised range, so it lands on the parameter's grid.
    inline void setParameter (SorvexProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    inline float rawValue (SorvexProcessor& processor, const char* id)
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    // The gain of the Level value the processor holds (on its grid, so 0.75 is not exactly 0 dB).
    inline float levelGain (SorvexProcessor& processor)
    {
        const float level = rawValue (processor, "level");
        return juce::Decibels::decibelsToGain (SorvexProcessor::levelToGainDb (level));
    }

    using SignalTest::noise;
    using SignalTest::countMismatchesWithDelayedInput;

    inline juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
        return buffer;
    }

    // Which of the processor's entries the host calls: the normal one or its own bypass.
    enum class Path { normal, hostBypass };

    // Processes audio[start, end) in place, in blocks of blockSize (the last one may be shorter).
    // The blocks refer to the audio's memory, so nothing is allocated here.
    inline void process (SorvexProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize,
                         int start = 0, int end = -1, Path path = Path::normal)
    {
        if (end < 0)
            end = audio.getNumSamples();

        juce::MidiBuffer midi;
        for (int position = start; position < end; position += blockSize)
        {
            const int length = juce::jmin (blockSize, end - position);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), position, length);
            if (path == Path::hostBypass)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }
    }

    // One processor, prepared at kRate in blocks of kBlock before each test.
    class ProcessorTest : public ::testing::Test
    {
    protected:
        static constexpr double kRate = 48000.0;
        static constexpr int kBlock = 512;

        void SetUp() override { prepare(); }

        // Jumps every smoother to the parameters as they stand.
        void prepare (double rate = kRate, int block = kBlock) { processor.prepareToPlay (rate, block); }

        SorvexProcessor processor;
    };
}
