#include "SaturationStageProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>

// While any smoother ramps the stage shapes sample by sample; once none does, a faster steady
// loop takes over (shaping values read once, effects at zero skipped, tangents taken ahead
// with a vector tanh, the oscillator's sines with a vector sine; with feedback, each sample's
// four tangents and the fold's four sines by vector kernels, and React's exponentials with a
// vector exp). Given the C library's tanh, exp and sine the two must agree bit for bit; with
// the vector ones every sample must stay within kMaxError of the per-sample loop and the error
// energy kMaxErrorEnergy below the signal's (the vector tanh, the exp and the fold's sine
// repeat glibc's steps and the oscillator's sine nearly always rounds to the same float, so
// with glibc they agree bit for bit too, but another C library may round differently). Here
// one stage is kept on the per-sample loop for whole blocks and a second runs as it does in
// use; their samples and meter levels are compared over every circuit, Destroy and React
// setting, three sample rates, mono and stereo, with ramps in progress.

namespace
{
    // FNV-1a over the bit patterns, so a changed sign of zero or a changed NaN shows up too.
    struct Hash
    {
        std::uint64_t value = 1469598103934665603ull;

        void add (float x)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            for (int i = 0; i < 4; ++i)
            {
                value ^= (bits >> (8 * i)) & 0xffu;
                value *= 1099511628211ull;
            }
        }
    };

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    constexpr float kMaxError = 2.0e-6f;      // absolute, on signals up to full scale
    constexpr double kMaxErrorEnergy = 1e-12; // relative to the signal's: -120 dB

    // Squared sample errors and squared samples of a run, where both sides are finite.
    struct Energies
    {
        double error = 0.0;
        double signal = 0.0;
    };

    // Bit for bit with the library's tanh; with the vector one, a NaN for a NaN and otherwise
    // within kMaxError.
    bool closeEnough (float fast, float reference, bool approximate, Energies& energies)
    {
        if (sameBits (fast, reference))
            return true;
        if (! approximate)
            return false;
        if (std::isnan (fast) || std::isnan (reference))
            return std::isnan (fast) && std::isnan (reference);

        const double error = (double) fast - (double) reference;
        energies.error += error * error;
        energies.signal += (double) reference * (double) reference;
        return std::abs (error) <= kMaxError;
    }

    // Enough digits to tell neighbouring floats apart, and the bits for NaNs and signed zeros.
    std::string describe (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        std::ostringstream text;
        text << std::setprecision (9) << x << " (0x" << std::hex << bits << ")";
        return text.str();
    }

    struct Setting
    {
        double rate;
        int preparedChannels;
        int bufferChannels;
        int circuit;
        bool destroy;
        float react;
        bool approximate;      // the steady loop's vector tanh and sine, or the C library's
        bool poisoned = false; // one block carries an infinity and a NaN
    };

    // Input that exercises every envelope: loud and quiet noise, bursts, silence, a sine.
    void fillInput (juce::AudioBuffer<float>& buffer, std::mt19937& random, int blockIndex, bool poisoned)
    {
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const int kind = blockIndex % 6;
        const float level = kind == 0 ? 0.05f : kind == 1 ? 0.5f : kind == 2 ? 1.5f : kind == 3 ? 0.0f : 0.8f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                if (kind == 5)
                    data[i] = 0.7f * (float) std::sin (0.05 * (double) (i + 37 * blockIndex) + ch);
                else if (kind == 4)
                    data[i] = (i % 97) < 3 ? level * uniform (random) : 0.0f; // sparse bursts
                else
                    data[i] = level * uniform (random);
            }
        }

        if (poisoned && blockIndex == 20 && buffer.getNumSamples() > 11)
        {
            buffer.setSample (0, 7, std::numeric_limits<float>::infinity());
            buffer.setSample (buffer.getNumChannels() - 1, 11, std::numeric_limits<float>::quiet_NaN());
        }
    }

    // Runs a stage kept on the per-sample loop and one free to take the steady loop side by
    // side; returns false at the first differing sample or meter level.
    bool runBoth (const Setting& run, Hash& hash, std::string& failure)
    {
        constexpr int kMaxBlock = 512;
        constexpr int kNumBlocks = 40;

        SaturationStage tuned, perSample;
        SaturationStageProbe::keepPerSample (perSample);
        if (! run.approximate)
            SaturationStageProbe::useLibraryTanh (tuned);
        Energies energies;
        const juce::dsp::ProcessSpec spec { run.rate, (juce::uint32) kMaxBlock, (juce::uint32) run.preparedChannels };
        tuned.prepare (spec);
        perSample.prepare (spec);

        std::mt19937 random (1234u + (unsigned) run.circuit * 17u + (unsigned) run.rate);
        std::uniform_int_distribution<int> blockLength (0, kMaxBlock);
        const float drives[] = { 0.0f, 0.3f, 0.5f, 0.85f, 1.0f, 0.62f };

        for (int b = 0; b < kNumBlocks; ++b)
        {
            // Settings move every few blocks, often before the previous ramp has ended;
            // the circuit and Destroy switch now and then as well.
            const float drive = drives[(b / 3) % 6];
            const int circuit = (b / 11) % 2 == 0 ? run.circuit : (run.circuit + 1 + b / 11) % 5;
            const bool destroy = (b / 13) % 2 == 0 ? run.destroy : ! run.destroy;
            const float react = (b / 7) % 3 == 1 ? 0.0005f : (b / 7) % 3 == 2 ? -run.react : run.react;

            tuned.setDrive (drive, circuit, destroy, react);
            perSample.setDrive (drive, circuit, destroy, react);

            if (b == 29)
            {
                tuned.reset();
                perSample.reset();
            }

            // Mostly short and odd blocks; one longer than prepared, which runs in pieces.
            const int length = b == 17 ? 2 * kMaxBlock + 5 : b == 5 ? 0 : blockLength (random);
            juce::AudioBuffer<float> input (run.bufferChannels, length);
            fillInput (input, random, b, run.poisoned);

            juce::AudioBuffer<float> fast (input), plain (input);
            tuned.process (fast);
            perSample.process (plain);

            for (int ch = 0; ch < run.bufferChannels; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const float a = fast.getSample (ch, i), r = plain.getSample (ch, i);
                    hash.add (a);
                    if (! closeEnough (a, r, run.approximate, energies))
                    {
                        failure = "block " + std::to_string (b) + " channel " + std::to_string (ch) + " sample "
                                + std::to_string (i) + ": " + describe (a) + " vs " + describe (r);
                        return false;
                    }
                }

            const float gate = tuned.gateLevel.load(), hit = tuned.hitLevel.load();
            hash.add (gate);
            hash.add (hit);
            if (! sameBits (gate, perSample.gateLevel.load()) || ! sameBits (hit, perSample.hitLevel.load()))
            {
                failure = "meter levels after block " + std::to_string (b);
                return false;
            }
        }

        if (energies.error > kMaxErrorEnergy * energies.signal)
        {
            failure = "error energy " + std::to_string (10.0 * std::log10 (energies.error / energies.signal)) + " dB";
            return false;
        }

        return true;
    }
}

namespace
{
    // Every setting of the table, then poisoned input in every circuit.
    void checkEverySetting (bool approximate)
    {
        Hash hash;
        int runs = 0;

        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto& [prepared, used] : { std::pair { 2, 2 }, std::pair { 2, 1 }, std::pair { 1, 1 } })
                for (int circuit = 0; circuit < 5; ++circuit)
                    for (const bool destroy : { false, true })
                        for (const float react : { 0.0f, 0.4f, -1.0f })
                        {
                            const Setting run { rate, prepared, used, circuit, destroy, react, approximate };
                            std::string failure;
                            ASSERT_TRUE (runBoth (run, hash, failure))
                                << "rate " << rate << ", " << prepared << "/" << used << " channels, circuit " << circuit
                                << (destroy ? ", Destroy" : "") << ", React " << react << ": " << failure;
                            ++runs;
                        }

        // Non-finite input must travel through both loops the same way.
        for (int circuit = 0; circuit < 5; ++circuit)
        {
            const Setting run { 48000.0, 2, 2, circuit, false, 0.4f, approximate, true };
            std::string failure;
            ASSERT_TRUE (runBoth (run, hash, failure)) << "poisoned input, circuit " << circuit << ": " << failure;
            ++runs;
        }

        // Printed for comparing builds by hand; not a fixed expectation.
        std::cout << "[ saturation ] " << (approximate ? "vector maths, " : "library maths, ") << runs
                  << " runs, output hash " << std::hex << hash.value << std::dec << "\n";
    }
}

TEST (SaturationStageReference, SteadyLoopMatchesPerSampleLoopBitForBit)
{
    checkEverySetting (false);
}

TEST (SaturationStageReference, SteadyLoopWithVectorTanhStaysWithinBoundOfPerSampleLoop)
{
    checkEverySetting (true);
}
