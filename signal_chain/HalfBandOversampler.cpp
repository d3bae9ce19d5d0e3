#include "signal_chain/HalfBandOversampler.h"

#include <cstdint>

namespace
{
    // Lanes: channel 0 direct, channel 1 direct, channel 0 delayed, channel 1 delayed.
    using Lanes = float __attribute__ ((vector_size (16)));
    using LaneBits = std::uint32_t __attribute__ ((vector_size (16)));

    // JUCE's design parameters for the stages of normal quality, stage n counted from the host rate.
    float transitionWidthUp (size_t n) { return 0.12f * (n == 0 ? 0.5f : 1.0f); }
    float transitionWidthDown (size_t n) { return 0.15f * (n == 0 ? 0.5f : 1.0f); }
    float stopbandDbUp (size_t n) { return -70.0f + 8.0f * (float) n; }
    float stopbandDbDown (size_t n) { return -60.0f + 8.0f * (float) n; }

    // The first coefficient of every direct-path section, then of every delayed-path section
    // but the first (a plain delay).
    std::vector<float> allpassCoefficients (float transitionWidth, float stopbandDb)
    {
        const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
        std::vector<float> coefficients;
        for (int i = 0; i < structure.directPath.size(); ++i)
            coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
        return coefficients;
    }

    // Runs the cascaded first-order allpass sections on all four lanes: the direct path's
    // sections on the first two lanes, the delayed path's on the last two. A path with one
    // section fewer passes its lanes through the last one untouched.
    struct AllpassPair
    {
        static constexpr size_t kMaxSections = 16;
        Lanes alphas[kMaxSections];
        Lanes states[kMaxSections];
        LaneBits passThrough[kMaxSections]; // all bits set in a lane the section leaves alone
        size_t numSections = 0;

        AllpassPair (const std::vector<float>& coefficients, const juce::AudioBuffer<float>& stateRows,
                     size_t firstChannel, size_t numChannels)
        {
            const size_t total = coefficients.size();
            const size_t direct = total - total / 2;
            const size_t delayed = total / 2;
            numSections = direct;
            jassert (numSections <= kMaxSections);

            for (size_t j = 0; j < numSections; ++j)
            {
                const bool hasDelayed = j < delayed;
                const float a = coefficients[j], b = hasDelayed ? coefficients[direct + j] : 0.0f;
                alphas[j] = Lanes { a, a, b, b };

                const std::uint32_t keep = hasDelayed ? 0u : 0xffffffffu;
                passThrough[j] = LaneBits { 0u, 0u, keep, keep };

                for (size_t c = 0; c < 2; ++c)
                {
                    const bool used = c < numChannels;
                    const float* row = used ? stateRows.getReadPointer ((int) (firstChannel + c)) : nullptr;
                    states[j][c] = used ? row[j] : 0.0f;
                    states[j][2 + c] = used && hasDelayed ? row[direct + j] : 0.0f;
                }
            }
        }

        // The four lanes' outputs for the four lanes' inputs.
        Lanes run (Lanes input)
        {
            for (size_t j = 0; j < numSections; ++j)
            {
                const Lanes output = alphas[j] * input + states[j];
                states[j] = input - alphas[j] * output;
                const LaneBits keep = passThrough[j];
                input = (Lanes) ((keep & (LaneBits) input) | (~keep & (LaneBits) output));
            }
            return input;
        }

        // Stores the states back, snapped to zero below 1e-8 (and from NaN) as JUCE does.
        void store (const std::vector<float>& coefficients, juce::AudioBuffer<float>& stateRows,
                    size_t firstChannel, size_t numChannels) const
        {
            const size_t total = coefficients.size();
            const size_t direct = total - total / 2;
            const size_t delayed = total / 2;
            for (size_t c = 0; c < numChannels; ++c)
            {
                float* row = stateRows.getWritePointer ((int) (firstChannel + c));
                for (size_t j = 0; j < numSections; ++j)
                {
                    row[j] = states[j][c];
                    if (j < delayed)
                        row[direct + j] = states[j][2 + c];
                }
                for (size_t j = 0; j < total; ++j)
                    juce::dsp::util::snapToZero (row[j]);
            }
        }
    };
}

HalfBandOversampler::HalfBandOversampler (size_t numChannelsToUse, size_t order)
    : numChannels (numChannelsToUse), channelPointers (numChannelsToUse)
{
    for (size_t n = 0; n < order; ++n)
    {
        Stage stage;
        stage.coefficientsUp = allpassCoefficients (transitionWidthUp (n), stopbandDbUp (n));
        stage.coefficientsDown = allpassCoefficients (transitionWidthDown (n), stopbandDbDown (n));
        stage.statesUp.setSize ((int) numChannels, (int) stage.coefficientsUp.size());
        stage.statesDown.setSize ((int) numChannels, (int) stage.coefficientsDown.size());
        stage.delayDown.assign (numChannels, 0.0f);
        stages.push_back (std::move (stage));
    }

    // The stages' latency comes from their filters' phase, which JUCE works out in its own
    // oversampler; one built the same way without integer latency reports it as it is.
    juce::dsp::Oversampling<float> reference (numChannels, order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              false, false);
    uncompensatedLatency = reference.getLatencyInSamples();

    fractionalDelay = 1.0f - (uncompensatedLatency - std::floor (uncompensatedLatency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
}

void HalfBandOversampler::initProcessing (size_t maximumBlockSize)
{
    auto numSamples = maximumBlockSize;
    for (auto& stage : stages)
    {
        numSamples *= 2;
        stage.buffer.setSize ((int) numChannels, (int) numSamples, false, false, true);
    }

    if (fractionalDelay > 0.0f)
        delay.prepare (numChannels, fractionalDelay);
    reset();
}

void HalfBandOversampler::reset()
{
    for (auto& stage : stages)
    {
        stage.buffer.clear();
        stage.statesUp.clear();
        stage.statesDown.clear();
        std::fill (stage.delayDown.begin(), stage.delayDown.end(), 0.0f);
    }
    delay.reset();
}

float HalfBandOversampler::getLatencyInSamples() const
{
    return uncompensatedLatency + fractionalDelay;
}

// The two resamplers are built for the baseline only, unlike the rest of the hot path: their
// AVX2 build gave a NaN input's output the other sign (where both operands of an operation are
// NaNs, which one comes out depends on their order), and they must match JUCE's bit for bit.
void HalfBandOversampler::upSample (Stage& stage, const float* const* input, size_t channelCount, size_t numSamples)
{
    for (size_t first = 0; first < channelCount; first += 2)
    {
        const size_t pair = std::min (channelCount - first, (size_t) 2);
        AllpassPair paths (stage.coefficientsUp, stage.statesUp, first, pair);
        const float* in0 = input[first];
        const float* in1 = pair > 1 ? input[first + 1] : in0;
        float* out0 = stage.buffer.getWritePointer ((int) first);
        float* out1 = pair > 1 ? stage.buffer.getWritePointer ((int) first + 1) : nullptr;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const Lanes output = paths.run (Lanes { in0[i], in1[i], in0[i], in1[i] });
            out0[i << 1] = output[0];
            out0[(i << 1) + 1] = output[2];
            if (out1 != nullptr)
            {
                out1[i << 1] = output[1];
                out1[(i << 1) + 1] = output[3];
            }
        }

        paths.store (stage.coefficientsUp, stage.statesUp, first, pair);
    }
}

void HalfBandOversampler::downSample (Stage& stage, float* const* output, size_t channelCount, size_t numSamples)
{
    for (size_t first = 0; first < channelCount; first += 2)
    {
        const size_t pair = std::min (channelCount - first, (size_t) 2);
        AllpassPair paths (stage.coefficientsDown, stage.statesDown, first, pair);
        const float* in0 = stage.buffer.getReadPointer ((int) first);
        const float* in1 = pair > 1 ? stage.buffer.getReadPointer ((int) first + 1) : in0;
        float* out0 = output[first];
        float* out1 = pair > 1 ? output[first + 1] : nullptr;
        float delay0 = stage.delayDown[first];
        float delay1 = pair > 1 ? stage.delayDown[first + 1] : 0.0f;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const Lanes result = paths.run (Lanes { in0[i << 1], in1[i << 1], in0[(i << 1) + 1], in1[(i << 1) + 1] });
            out0[i] = (delay0 + result[0]) * 0.5f;
            delay0 = result[2];
            if (out1 != nullptr)
            {
                out1[i] = (delay1 + result[1]) * 0.5f;
                delay1 = result[3];
            }
        }

        stage.delayDown[first] = delay0;
        if (pair > 1)
            stage.delayDown[first + 1] = delay1;
        paths.store (stage.coefficientsDown, stage.statesDown, first, pair);
    }
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& block)
{
    // The first stage takes the block's channels; every later one all of the previous stage's.
    size_t channelCount = block.getNumChannels();
    for (size_t c = 0; c < channelCount; ++c)
        channelPointers[c] = const_cast<float*> (block.getChannelPointer (c));
    size_t numSamples = block.getNumSamples();

    for (auto& stage : stages)
    {
        upSample (stage, channelPointers.data(), channelCount, numSamples);
        numSamples *= 2;
        channelCount = numChannels;
        for (size_t c = 0; c < channelCount; ++c)
            channelPointers[c] = stage.buffer.getWritePointer ((int) c);
    }

    return juce::dsp::AudioBlock<float> (stages.back().buffer).getSubBlock (0, numSamples);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& block)
{
    float** output = channelPointers.data();
    size_t numSamples = block.getNumSamples() << (stages.size() - 1);

    // Every later stage down into the one before it, all channels; the first into the block.
    for (size_t n = stages.size() - 1; n > 0; --n)
    {
        for (size_t c = 0; c < numChannels; ++c)
            output[c] = stages[n - 1].buffer.getWritePointer ((int) c);
        downSample (stages[n], output, numChannels, numSamples);
        numSamples /= 2;
    }

    for (size_t c = 0; c < block.getNumChannels(); ++c)
        output[c] = block.getChannelPointer (c);
    downSample (stages.front(), output, block.getNumChannels(), block.getNumSamples());

    if (fractionalDelay > 0.0f)
        delay.process (output, block.getNumChannels(), block.getNumSamples());
}
