#pragma once

#include "processor/PluginProcessor.h"

#include <random>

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

    inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, unsigned seed = 1)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, uniform (generator));
        return buffer;
    }

    inline juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
        return buffer;
    }

    // Processes audio[start, end) in place, in blocks of blockSize (the last one may be shorter).
    // The blocks refer to the audio's memory, so nothing is allocated here.
    inline void process (SorvexProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize,
                         int start = 0, int end = -1)
    {
        if (end < 0)
            end = audio.getNumSamples();

        juce::MidiBuffer midi;
        for (int position = start; position < end; position += blockSize)
        {
            const int length = juce::jmin (blockSize, end - position);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), position, length);
            processor.processBlock (block, midi);
        }
    }
}
