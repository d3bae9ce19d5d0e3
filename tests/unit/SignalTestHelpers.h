/*
 * Builds deterministic test signals and compares buffers bit for bit, by peak, in decibels, or
 * against a scaled and delayed copy of the input. The sine, noise and impulse builders start fresh
 * on each call, so equal arguments give equal buffers. irregularBlock instead draws from a
 * generator the caller owns, so a stream repeats only when the same seed feeds the same sequence
 * of indices. Nothing is shared between the functions.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

// Small signal utilities shared by the signal-chain tests.
namespace SignalTest
{
    inline juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double rate, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
        return buffer;
    }

    inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, unsigned seed = 1)
    {
        // The same seed always gives the same buffer. Draws continue from one channel into the
        // next, so the channels differ.
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, uniform (generator));
        return buffer;
    }

    inline juce::AudioBuffer<float> impulse (int channels, int samples)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        // A new AudioBuffer's contents are undefined, so every sample is cleared before the first
        // one is set.
        buffer.clear();
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, 0, 1.0f);
        return buffer;
    }

    // Block `index` of a stream for bit-for-bit comparisons: noise of a random length up to
    // maxLength, every fifth block (from the fourth) on one channel only, and an infinity and
    // a NaN in the block numbered `poisoned`.
    inline juce::AudioBuffer<float> irregularBlock (std::mt19937& random, int index, int channels, int maxLength,
                                                    float amplitude, int poisoned)
    {
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        // The length can be 0, which gives an empty block.
        std::uniform_int_distribution<int> length (0, maxLength);

        // Indices 3, 8, 13 and so on give a one-channel block; for example 8 % 5 == 3.
        const int used = index % 5 == 3 ? 1 : channels;
        // The length is drawn before the samples, so changing the order of draws changes every
        // later block from the same generator.
        juce::AudioBuffer<float> block (used, length (random));
        for (int ch = 0; ch < used; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, uniform (random));

        // Only a block longer than 5 samples is poisoned, because sample 5 must exist. On a
        // one-channel block, the infinity and the NaN both land on channel 0.
        if (index == poisoned && block.getNumSamples() > 5)
        {
            block.setSample (0, 2, std::numeric_limits<float>::infinity());
            block.setSample (used - 1, 5, std::numeric_limits<float>::quiet_NaN());
        }
        return block;
    }

    inline bool sameBits (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
    {
        // memcmp compares bits, so -0 and +0 differ, while NaNs with equal bits match.
        return a.getNumSamples() == b.getNumSamples()
            && std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB),
                            sizeof (float) * (size_t) a.getNumSamples()) == 0;
    }

    inline bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (! sameBits (a, ch, b, ch))
                return false;
        return true;
    }

    // Peak of one channel over [start, end).
    inline float peak (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int end = -1)
    {
        // An end of -1 means the last sample.
        if (end < 0)
            end = buffer.getNumSamples();
        return buffer.getMagnitude (channel, start, end - start);
    }

    // A gain of 0.5 gives about -6.02 dB, and a gain of 0 gives minus infinity.
    inline float toDb (float gain) { return 20.0f * std::log10 (gain); }

    // Samples of `out` from `start` on that differ from `gain` x `in` delayed by `latency`.
    inline int countMismatchesWithDelayedInput (const juce::AudioBuffer<float>& in,
                                                const juce::AudioBuffer<float>& out,
                                                int latency, float gain, int start = 0)
    {
        int mismatches = 0;
        // Loops over in's channels and length, so out must have at least as many channels and
        // samples.
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            for (int i = start; i < in.getNumSamples(); ++i)
            {
                const float expected = i < latency ? 0.0f : gain * in.getSample (ch, i - latency);
                // The tolerance is relative with a floor: an expected 2.0 allows 3e-6, and an
                // expected 0 allows 1e-6.
                if (std::abs (out.getSample (ch, i) - expected) > 1.0e-6f * (1.0f + std::abs (expected)))
                    ++mismatches;
            }
        return mismatches;
    }
}
