#pragma once

#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// A stored render of the whole processor, kept small enough to check in.
//
// One second of stereo audio at 48 kHz is 384 KB of float32, too much to keep for every
// fixture. A render is therefore kept as
//   - a 64-bit FNV-1a digest of the bits of every output sample: the bit-for-bit check;
//   - every 97th frame (both channels): 495 samples per channel, whose values can be compared
//     within a bound where bit equality no longer holds. The stride is prime so that over
//     the second it meets every position inside the 512-sample blocks;
//   - the peak of every 10 ms of each channel: a change anywhere in the second, even between
//     two kept frames, moves a peak, and a peak moves no further than its samples do, so the
//     same bound applies to it.
// The samples and peaks are raw little-endian float32 (4760 bytes), the digest a line of hex.
namespace GoldenRender
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 512;
    constexpr int kNumChannels = 2;
    constexpr int kNumFrames = 48000;          // one second
    constexpr int kFrameStride = 97;
    constexpr int kPeakWindow = 480;           // 10 ms
    constexpr int kNumKeptFrames = (kNumFrames + kFrameStride - 1) / kFrameStride;
    constexpr int kNumPeakWindows = kNumFrames / kPeakWindow;

    // The fixed input: a 110 Hz sine at half scale, plus seeded noise that differs per channel.
    // juce::Random is a fixed linear congruential generator, so the input is the same on
    // every platform and library.
    inline juce::AudioBuffer<float> input()
    {
        constexpr double kSineHz = 110.0;
        constexpr float kSineAmplitude = 0.5f;
        constexpr float kNoiseAmplitude = 0.1f;

        juce::AudioBuffer<float> buffer (kNumChannels, kNumFrames);
        for (int ch = 0; ch < kNumChannels; ++ch)
        {
            juce::Random random (1234 + ch);
            for (int i = 0; i < kNumFrames; ++i)
            {
                const auto phase = juce::MathConstants<double>::twoPi * kSineHz * i / kSampleRate;
                const float noise = kNoiseAmplitude * (2.0f * random.nextFloat() - 1.0f);
                buffer.setSample (ch, i, kSineAmplitude * (float) std::sin (phase) + noise);
            }
        }
        return buffer;
    }

    // Prepares the processor as a host would, on the settings it holds, and runs the input
    // through processBlock in blocks of kBlockSize.
    inline juce::AudioBuffer<float> render (SorvexProcessor& processor)
    {
        processor.prepareToPlay (kSampleRate, kBlockSize);
        auto audio = input();
        ProcessorHarness::process (processor, audio, kBlockSize);
        return audio;
    }

    struct Summary
    {
        std::uint64_t digest = 0;
        std::vector<float> values; // kept frames (left, right interleaved), then each channel's peaks

        static Summary of (const juce::AudioBuffer<float>& audio)
        {
            Summary summary;
            summary.digest = 14695981039346656037ull;
            for (int ch = 0; ch < kNumChannels; ++ch)
                for (int i = 0; i < kNumFrames; ++i)
                {
                    std::uint32_t bits;
                    const float sample = audio.getSample (ch, i);
                    std::memcpy (&bits, &sample, sizeof bits);
                    for (int byte = 0; byte < 4; ++byte)
                        summary.digest = (summary.digest ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
                }

            for (int i = 0; i < kNumFrames; i += kFrameStride)
                for (int ch = 0; ch < kNumChannels; ++ch)
                    summary.values.push_back (audio.getSample (ch, i));

            for (int ch = 0; ch < kNumChannels; ++ch)
                for (int window = 0; window < kNumPeakWindows; ++window)
                    summary.values.push_back (audio.getMagnitude (ch, window * kPeakWindow, kPeakWindow));

            return summary;
        }

        static constexpr size_t numValues() { return (size_t) (kNumChannels * (kNumKeptFrames + kNumPeakWindows)); }

        // Where values[index] comes from, for failure messages.
        static juce::String describe (size_t index)
        {
            const auto kept = (size_t) (kNumChannels * kNumKeptFrames);
            if (index < kept)
                return "frame " + juce::String ((int) (index / kNumChannels) * kFrameStride) + " channel " + juce::String ((int) (index % kNumChannels));
            const auto peak = index - kept;
            return "peak of 10 ms window " + juce::String ((int) (peak % kNumPeakWindows)) + " channel " + juce::String ((int) (peak / kNumPeakWindows));
        }
    };

    inline bool write (const Summary& summary, const juce::File& valuesFile, const juce::File& digestFile)
    {
        juce::MemoryOutputStream out;
        for (const float value : summary.values)
            out.writeFloat (value); // little-endian
        return valuesFile.replaceWithData (out.getData(), out.getDataSize())
            && digestFile.replaceWithText (juce::String::toHexString ((juce::int64) summary.digest).paddedLeft ('0', 16) + "\n");
    }

    inline std::optional<Summary> read (const juce::File& valuesFile, const juce::File& digestFile)
    {
        juce::MemoryBlock data;
        if (! valuesFile.loadFileAsData (data) || data.getSize() != Summary::numValues() * sizeof (float))
            return std::nullopt;

        const auto digestText = digestFile.loadFileAsString().trim();
        if (digestText.length() != 16 || ! digestText.containsOnly ("0123456789abcdef"))
            return std::nullopt;

        Summary summary;
        summary.digest = (std::uint64_t) digestText.getHexValue64();
        juce::MemoryInputStream in (data, false);
        for (size_t i = 0; i < Summary::numValues(); ++i)
            summary.values.push_back (in.readFloat());
        return summary;
    }

    // With a tolerance of 0 the render must match bit for bit: the digest and every kept value.
    // With a tolerance above 0 (where an approximation is allowed to move the output) every kept
    // sample and peak must lie within it of the stored one; the digest no longer applies.
    inline void expectMatches (const Summary& rendered, const Summary& stored, float tolerance)
    {
        ASSERT_EQ (rendered.values.size(), stored.values.size());

        int reported = 0;
        for (size_t i = 0; i < stored.values.size() && reported < 5; ++i)
        {
            const float got = rendered.values[i], want = stored.values[i];
            const bool matches = tolerance == 0.0f ? std::memcmp (&got, &want, sizeof got) == 0
                                                   : std::abs (got - want) <= tolerance;
            if (! matches)
            {
                ADD_FAILURE() << Summary::describe (i) << ": rendered " << got << ", stored " << want;
                ++reported;
            }
        }

        if (tolerance == 0.0f)
            EXPECT_EQ (rendered.digest, stored.digest) << "the render differs from the stored one in its bits";
    }
}
