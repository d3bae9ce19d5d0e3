#include "signal_chain/SaturationStage.h"
#include "signal_chain/Smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <vector>

// The stage's per-sample loop is tuned for speed (hoisted constants, effects skipped while
// their amount is exactly zero, smoothers read as constants when not ramping). This test
// keeps the plain, sample-by-sample form of the same algorithm as an oracle and requires
// the tuned stage to match it bit for bit, meter levels included, over every circuit,
// Destroy and React setting, three sample rates, mono and stereo, with ramps in progress.

namespace reference
{
    constexpr int kNumCircuits = 5;
    constexpr int kNumCorrPoints = 8;

    // Output correction per circuit (rows) over the drive breakpoints (columns), in dB:
    // evens out the loudness the shaping leaves behind.
    constexpr float kCorrDrive[kNumCorrPoints] = { 0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1.0f };
    constexpr float kCorrDb[kNumCircuits][kNumCorrPoints] = {
        { 0.1f, -0.8f, -0.5f, -0.6f, 0.4f, 0.7f, 1.1f, 1.5f },     // Retro
        { 2.0f, 1.1f, 1.0f, 2.0f, 4.1f, 6.5f, 6.5f, 6.5f },        // Alien
        { -0.8f, -1.1f, -1.5f, -2.9f, -3.0f, -2.9f, -2.7f, -2.5f }, // Tape
        { -0.4f, 1.1f, 2.9f, 3.6f, 4.6f, 5.5f, 6.5f, 6.5f },       // Fuzz
        { 1.6f, 0.6f, -1.0f, -2.0f, -1.9f, -1.7f, -1.5f, -1.1f },  // Cold
    };

    enum Circuit { retro, alien, tape, fuzz, cold };

    constexpr double kRampSeconds = 0.008;
    constexpr float kDestroyDriveDb = 14.0f;
    constexpr float kDestroyOutputGain = 1.4125376f; // +3 dB
    constexpr float kReactThreshold = 0.001f;
    constexpr float kLimiterRelease = 0.9997f;

    float clamp01 (float x) { return std::clamp (x, 0.0f, 1.0f); }
    float smoothStep (float x) { return x * x * (3.0f - 2.0f * x); }

    float onePoleCoefficient (double seconds, double rate)
    {
        return (float) std::exp (-1.0 / (seconds * rate));
    }

    // One-pole follower: attack when rising towards the target, release otherwise.
    void follow (float& envelope, float target, float attack, float release)
    {
        const float c = envelope < target ? attack : release;
        envelope = c * envelope + (1.0f - c) * target;
    }

    float correctionDb (int circuit, float d)
    {
        const float* row = kCorrDb[circuit];

        if (d <= 0.0f)
            return row[0];

        int c = 1;
        while (c < kNumCorrPoints - 1 && d > kCorrDrive[c])
            ++c;

        return row[c - 1] + (row[c] - row[c - 1]) * (d - kCorrDrive[c - 1]) / (kCorrDrive[c] - kCorrDrive[c - 1]);
    }

    // Shaping targets of one circuit at one drive, before Destroy and the output gains.
    struct Voicing
    {
        float driveDb = 0.0f;
        SaturationStage::Params targets;
        float dryWeight = 0.0f;
    };

    Voicing voice (int circuit, float d)
    {
        const float D = clamp01 (d / 0.3f);
        const float G = smoothStep (clamp01 ((d - 0.25f) / 0.4f));
        const float F = smoothStep (clamp01 ((d - 0.6f) / 0.4f));

        Voicing v;
        auto& t = v.targets;

        switch (circuit)
        {
            case retro:
            case alien:
            {
                const bool isAlien = circuit == alien;
                const float retroSoftness = 0.15f + 0.85f * G;
                const float retroBias = 0.14f * G + 0.04f * D + 0.1f * F;
                v.driveDb = 3.0f * D + 19.0f * G + 4.0f * F;
                t.ceiling = 1.0f - 0.5f * D;
                t.asymmetry = isAlien ? 0.25f : 0.0f;
                t.softness = isAlien ? 0.6f * retroSoftness : retroSoftness;
                t.bias = isAlien ? 0.4f * retroBias : retroBias;
                t.dynamicBias = 0.1f + 0.18f * G;
                t.fold = isAlien ? smoothStep (clamp01 (2.0f * (d - 0.5f))) : 0.0f;
                t.rectify = isAlien ? 0.0f : 0.45f * F;
                t.ringMod = isAlien ? 0.35f * smoothStep (clamp01 ((d - 0.2f) / 0.6f)) : 0.0f;
                t.feedback = isAlien ? 0.15f * F : 0.0f;
                v.dryWeight = isAlien ? 0.64f : 0.4f;
                break;
            }
            case tape:
                v.driveDb = 2.0f * D + 14.0f * G + 4.0f * F;
                t.ceiling = 1.0f - 0.3f * D;
                t.softness = 0.6f + 0.4f * G;
                t.bias = 0.08f * G + 0.03f * D + 0.04f * F;
                t.dynamicBias = 0.2f + 0.25f * G;
                t.slew = 1.0f;
                v.dryWeight = 0.25f;
                break;
            case fuzz:
                v.driveDb = 12.0f + 5.0f * D + 11.0f * G + 4.0f * F;
                t.ceiling = 0.55f - 0.15f * D;
                t.asymmetry = 0.15f;
                t.softness = 0.1f + 0.25f * G;
                t.bias = -(0.25f + 0.2f * G);
                t.dynamicBias = 0.25f + 0.25f * G;
                t.rectify = 0.25f + 0.45f * d; // follows the drive itself, not a shaped curve
                t.feedback = 0.1f * F;
                v.dryWeight = 0.2f;
                break;
            default: // cold
                v.driveDb = 3.0f * D + 12.0f * G + 6.0f * F;
                t.ceiling = 1.0f - 0.4f * D;
                t.crush = 1.0f;
                v.dryWeight = 0.3f;
                break;
        }

        return v;
    }

    // The output rises by up to 1.4 times over the top fifth of the drive range.
    float topRise (float d)
    {
        const float T = (d - 0.8f) / 0.2f;
        if (T < 0.0f)
            return 1.0f;
        if (T > 1.0f)
            return 1.4f;
        return 1.0f + 0.4f * T;
    }
}


namespace reference
{
    // The straightforward form: every smoother read every sample, every effect tested per
    // sample per channel, one channel after the other.
    class Stage
    {
    public:
        using Params = SaturationStage::Params;
        using ChannelState = SaturationStage::ChannelState;
        static constexpr int numParams = SaturationStage::numParams;

        std::atomic<float> gateLevel { 0.0f };
        std::atomic<float> hitLevel { 0.0f };

        void prepare (const juce::dsp::ProcessSpec& spec)
        {
            sampleRate = spec.sampleRate;
            const auto numChannels = spec.numChannels >= 2 ? (size_t) spec.numChannels : (size_t) 1;
            const auto order = sampleRate <= 50000.0 ? (size_t) 2 : (size_t) 1;
            const int blockSize = std::max ((int) spec.maximumBlockSize, 1);
            oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                numChannels, order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, true);
            oversampler->initProcessing ((size_t) blockSize);
            maxBlockSize = blockSize;
            oversampledRate = (double) oversampler->getOversamplingFactor() * sampleRate;

            const auto rampSteps = (int) std::floor (kRampSeconds * oversampledRate);
            for (auto& smoother : smoothers)
                smoother.reset (rampSteps);

            fastAttack = onePoleCoefficient (0.0005, oversampledRate);
            fastRelease = onePoleCoefficient (0.02, oversampledRate);
            slowAttack = onePoleCoefficient (0.02, oversampledRate);
            slowRelease = onePoleCoefficient (0.15, oversampledRate);
            envAttack = onePoleCoefficient (0.002, oversampledRate);
            envRelease = onePoleCoefficient (0.12, oversampledRate);
            ceilAttack = onePoleCoefficient (0.0002, oversampledRate);
            ceilRelease = onePoleCoefficient (0.4, oversampledRate);
            reactAttack = onePoleCoefficient (0.003, oversampledRate);
            reactRelease = onePoleCoefficient (0.15, oversampledRate);
            dcPole = 1.0f - (float) (62.83185307179586 / oversampledRate);
            rectPole = 1.0f - (float) (188.49555921538757 / oversampledRate);

            clearMemories();
            channelStates[0].biasTrim = 1.0f;
            channelStates[0].softTrim = 1.0f;
            channelStates[0].ceilingTrim = 1.0f;
            channelStates[1].biasTrim = 1.005f;
            channelStates[1].softTrim = 0.995f;
            channelStates[1].ceilingTrim = 0.995f;

            setDrive (0.0f, retro, false, 0.0f);
            snapSmoothers();
        }

        void setDrive (float drive, int circuit, bool destroy, float react)
        {
            const float d = clamp01 (drive);
            const int m = std::clamp (circuit, 0, kNumCircuits - 1);
            auto v = voice (m, d);
            auto& t = v.targets;
            if (destroy)
                v.driveDb += kDestroyDriveDb;
            t.driveGain = juce::Decibels::decibelsToGain (v.driveDb);
            slewStep = (float) (std::pow (1.0 / 12.0, (double) d) * 60000.0 / oversampledRate);
            holdRateHz = 48000.0f * std::pow (2.0f, -3.0f * std::pow (d, 1.3f));
            quantStep = t.ceiling / std::pow (2.0f, (-11.0f * std::pow (d, 1.2f) + 16.0f) - 1.0f);
            const float correction = juce::Decibels::decibelsToGain (correctionDb (m, d));
            const float outputGain = destroy ? kDestroyOutputGain : 1.0f;
            t.makeupGain = outputGain * topRise (d) * correction
                         / (1.0f + std::sqrt (std::max ((t.driveGain - 1.0f) / 39.0f, 0.0f)));
            t.gainCap = destroy ? 5.01f : 2.51f;
            t.transientDry = std::min (2.0f * d, 1.0f) * v.dryWeight;
            t.react = std::clamp (react, -1.0f, 1.0f);
            const float values[numParams] = { t.driveGain, t.makeupGain, t.ceiling, t.asymmetry, t.softness, t.bias,
                                              t.dynamicBias, t.fold, t.rectify, t.ringMod, t.feedback, t.transientDry,
                                              t.gainCap, t.slew, t.crush, t.react };
            for (int i = 0; i < numParams; ++i)
                Smoothing::setTarget (smoothers[(size_t) i], values[i]);
        }

        void reset()
        {
            oversampler->reset();
            clearMemories();
            snapSmoothers();
        }

        void process (juce::AudioBuffer<float>& buffer)
        {
            const auto numChannels = std::min ((size_t) buffer.getNumChannels(), oversampler->numChannels);
            const auto numSamples = (size_t) buffer.getNumSamples();
            const auto numShaped = std::min (numChannels, channelStates.size());
            juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), numChannels, numSamples);
            const double lfoInc = std::pow (2.0, 3.0 * (double) env) * 55.0 * juce::MathConstants<double>::twoPi / oversampledRate;

            float gateSum = 0.0f;
            size_t numOversampled = 0;
            size_t start = 0;
            do
            {
                const auto length = std::min ((size_t) maxBlockSize, numSamples - start);
                auto piece = whole.getSubBlock (start, length);
                auto up = oversampler->processSamplesUp (piece);
                gateSum = shapeBlock (up, numShaped, lfoInc, gateSum);
                numOversampled += up.getNumSamples();
                start += length;
                if (start >= numSamples)
                {
                    gateLevel.store (numOversampled > 0 ? gateSum / (float) numOversampled : 0.0f);
                    hitLevel.store (env);
                }
                oversampler->processSamplesDown (piece);
            }
            while (start < numSamples);
        }

    private:
        void snapSmoothers()
        {
            for (auto& smoother : smoothers)
                smoother.setCurrentAndTargetValue (smoother.getTargetValue());
        }

        void clearMemories()
        {
            env = fastEnv = slowEnv = ceilEnv = reactEnv = 0.0f;
            for (auto& s : channelStates)
                s.rectPrev = s.rectHp = s.lastOut = s.slewState = s.holdValue = s.dcX1 = s.dcY1 = s.limitEnv = 0.0f;
            holdPhase = 1.0;
            lfoPhase = 0.0;
            gateLevel.store (0.0f);
            hitLevel.store (0.0f);
        }

        Params nextParams()
        {
            Params p;
            float* fields[numParams] = { &p.driveGain, &p.makeupGain, &p.ceiling, &p.asymmetry, &p.softness, &p.bias,
                                         &p.dynamicBias, &p.fold, &p.rectify, &p.ringMod, &p.feedback, &p.transientDry,
                                         &p.gainCap, &p.slew, &p.crush, &p.react };
            for (int i = 0; i < numParams; ++i)
                *fields[i] = smoothers[(size_t) i].getNextValue();
            return p;
        }

        float shapeBlock (juce::dsp::AudioBlock<float>& block, size_t numShaped, double lfoInc, float gateSum)
        {
            const auto n = block.getNumSamples();
            float* channels[2] = { numShaped > 0 ? block.getChannelPointer (0) : nullptr,
                                   numShaped > 1 ? block.getChannelPointer (1) : nullptr };

            for (size_t i = 0; i < n; ++i)
            {
                const Params p = nextParams();

                float pk = 0.0f;
                for (size_t ch = 0; ch < numShaped; ++ch)
                    pk = std::max (pk, std::abs (channels[ch][i]));

                follow (fastEnv, pk, fastAttack, fastRelease);
                follow (slowEnv, pk, slowAttack, slowRelease);

                float dg = p.driveGain;
                if (std::abs (p.react) > kReactThreshold)
                {
                    const float target = std::min (2.0f * pk, 1.0f);
                    const float c = target <= reactEnv ? reactRelease : reactAttack;
                    reactEnv = c * reactEnv + (1.0f - c) * target;
                    dg = p.driveGain * std::exp (p.react * 1.381548f * (reactEnv - 0.35f) / 0.65f);
                }

                follow (env, std::min (pk * dg, 1.0f), envAttack, envRelease);
                follow (ceilEnv, std::min (pk * dg / p.ceiling, 1.0f), ceilAttack, ceilRelease);

                float g = p.makeupGain;
                const float smallSignalGain = p.driveGain * p.makeupGain;
                if (smallSignalGain > p.gainCap)
                {
                    const float lim = p.gainCap / smallSignalGain * p.makeupGain;
                    const float t = clamp01 ((ceilEnv - 0.3f) / 0.7f);
                    g = lim + (p.makeupGain - lim) * (t * t * (3.0f - 2.0f * t));
                }

                bool tick = false;
                if (p.crush > 0.0f)
                {
                    holdPhase += (0.65 * (double) env + 0.35) * (double) holdRateHz / oversampledRate;
                    tick = holdPhase >= 1.0;
                    if (tick)
                        holdPhase -= std::floor (holdPhase);
                }

                const float tr = clamp01 ((fastEnv - slowEnv) / (slowEnv + 0.01f));

                lfoPhase += lfoInc;
                if (lfoPhase >= juce::MathConstants<double>::twoPi)
                    lfoPhase -= juce::MathConstants<double>::twoPi;
                const float lfo = (float) std::sin (lfoPhase);

                for (size_t ch = 0; ch < numShaped; ++ch)
                    channels[ch][i] = shapeSample (channels[ch][i], channelStates[ch], p, dg, lfo, env, tr, g, tick);

                gateSum += tr;
            }

            return gateSum;
        }

        float shapeSample (float x, ChannelState& state, const Params& p, float dg, float lfo,
                           float e, float tr, float g, bool tick)
        {
            const float c0 = p.ceiling * state.ceilingTrim;
            const float cN = (1.0f - p.asymmetry) * c0;
            const float h = clamp01 (p.softness * state.softTrim);
            const float b = (e * p.dynamicBias + p.bias) * c0 * state.biasTrim + p.feedback * state.lastOut;

            float xin = x;
            if (const float r = p.rectify; r > 0.0f)
            {
                const float a = std::abs (x);
                const float hp = rectPole * state.rectHp + (a - state.rectPrev);
                state.rectPrev = a;
                state.rectHp = hp;
                xin = (1.0f - r) * x + 2.0f * hp * r;
            }

            const float y = xin * dg + b;

            const auto shape = [c0, cN, h] (float v)
            {
                const float hard = std::clamp (v, -cN, c0);
                const float c = v < 0.0f ? cN : c0;
                const float soft = c * std::tanh (v / c);
                return hard + h * (soft - hard);
            };

            float s = shape (y) - shape (b);

            if (const float f = p.fold; f > 0.0f)
            {
                const float k = 0.25132743f * (2.0f * f + 1.0f);
                s = s * (1.0f - 0.6f * f) + 0.6f * f * (c0 * std::sin (k * y / c0) - c0 * std::sin (k * b / c0));
            }

            if (const float m = p.ringMod; m > 0.0f)
                s = (lfo * m + (1.0f - m)) * s;

            if (p.slew > 0.0f)
            {
                state.slewState += std::clamp (s - state.slewState, -slewStep, slewStep);
                s = s + (state.slewState - s) * p.slew;
            }
            else
            {
                state.slewState = s;
            }

            if (p.crush > 0.0f)
            {
                if (tick)
                    state.holdValue = quantStep > 0.0f ? std::round (s / quantStep) * quantStep : s;
                s = s + (state.holdValue - s) * p.crush;
            }

            state.lastOut = s;
            const float out = tr * p.transientDry * x + g * s;
            const float yd = dcPole * state.dcY1 + (out - state.dcX1);
            state.dcX1 = out;
            state.dcY1 = yd;

            const float a = std::abs (yd);
            state.limitEnv = a > state.limitEnv ? a : state.limitEnv * kLimiterRelease;
            return state.limitEnv > 1.0f ? yd / state.limitEnv : yd;
        }

        std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
        int maxBlockSize = 0;
        double sampleRate = 44100.0;
        double oversampledRate = 176400.0;
        std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numParams> smoothers;
        float slewStep = 1.0f, holdRateHz = 48000.0f, quantStep = 0.0f;
        float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
        float envAttack = 0.0f, envRelease = 0.0f, ceilAttack = 0.0f, ceilRelease = 0.0f;
        float reactAttack = 0.0f, reactRelease = 0.0f;
        float dcPole = 0.999f, rectPole = 0.998f;
        float env = 0.0f, fastEnv = 0.0f, slowEnv = 0.0f, ceilEnv = 0.0f, reactEnv = 0.0f;
        double holdPhase = 1.0;
        std::array<ChannelState, 2> channelStates;
        double lfoPhase = 0.0;
    };
}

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

    struct Setting
    {
        double rate;
        int preparedChannels;
        int bufferChannels;
        int circuit;
        bool destroy;
        float react;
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

    // Runs the tuned stage and the reference side by side; returns false at the first
    // differing sample or meter level.
    bool runBoth (const Setting& run, Hash& hash, std::string& failure)
    {
        constexpr int kMaxBlock = 512;
        constexpr int kNumBlocks = 40;

        SaturationStage stage;
        reference::Stage oracle;
        const juce::dsp::ProcessSpec spec { run.rate, (juce::uint32) kMaxBlock, (juce::uint32) run.preparedChannels };
        stage.prepare (spec);
        oracle.prepare (spec);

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

            stage.setDrive (drive, circuit, destroy, react);
            oracle.setDrive (drive, circuit, destroy, react);

            if (b == 29)
            {
                stage.reset();
                oracle.reset();
            }

            // Mostly short and odd blocks; one longer than prepared, which runs in pieces.
            const int length = b == 17 ? 2 * kMaxBlock + 5 : b == 5 ? 0 : blockLength (random);
            juce::AudioBuffer<float> input (run.bufferChannels, length);
            fillInput (input, random, b, run.poisoned);

            juce::AudioBuffer<float> tuned (input), plain (input);
            stage.process (tuned);
            oracle.process (plain);

            for (int ch = 0; ch < run.bufferChannels; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const float a = tuned.getSample (ch, i), r = plain.getSample (ch, i);
                    hash.add (a);
                    if (! sameBits (a, r))
                    {
                        failure = "block " + std::to_string (b) + " channel " + std::to_string (ch) + " sample "
                                + std::to_string (i) + ": " + std::to_string (a) + " vs " + std::to_string (r);
                        return false;
                    }
                }

            const float gate = stage.gateLevel.load(), hit = stage.hitLevel.load();
            hash.add (gate);
            hash.add (hit);
            if (! sameBits (gate, oracle.gateLevel.load()) || ! sameBits (hit, oracle.hitLevel.load()))
            {
                failure = "meter levels after block " + std::to_string (b);
                return false;
            }
        }

        return true;
    }
}

TEST (SaturationStageReference, TunedLoopMatchesPlainFormBitForBit)
{
    Hash hash;
    int runs = 0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& [prepared, used] : { std::pair { 2, 2 }, std::pair { 2, 1 }, std::pair { 1, 1 } })
            for (int circuit = 0; circuit < 5; ++circuit)
                for (const bool destroy : { false, true })
                    for (const float react : { 0.0f, 0.4f, -1.0f })
                    {
                        const Setting run { rate, prepared, used, circuit, destroy, react };
                        std::string failure;
                        ASSERT_TRUE (runBoth (run, hash, failure))
                            << "rate " << rate << ", " << prepared << "/" << used << " channels, circuit " << circuit
                            << (destroy ? ", Destroy" : "") << ", React " << react << ": " << failure;
                        ++runs;
                    }

    // Non-finite input must travel through both forms the same way.
    for (int circuit = 0; circuit < 5; ++circuit)
    {
        const Setting run { 48000.0, 2, 2, circuit, false, 0.4f, true };
        std::string failure;
        ASSERT_TRUE (runBoth (run, hash, failure)) << "poisoned input, circuit " << circuit << ": " << failure;
        ++runs;
    }

    // Printed for comparing builds by hand; not a fixed expectation.
    std::cout << "[ saturation ] " << runs << " runs, output hash " << std::hex << hash.value << std::dec << "\n";
}
