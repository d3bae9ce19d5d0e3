/*
 * Runs one shared second-order coefficient set over each channel in transposed direct form II,
 * keeping two state values per channel between blocks. prepare sizes the state vector to the
 * spec's channel count and must come before process. The coefficients are read once per block, so
 * a change to the shared set takes effect at the next block.
 */
#include "signal_chain/BiquadChannels.h"

#include "signal_chain/ChannelPairs.h"
#include "signal_chain/VectorClones.h"

#include <algorithm>
#include <array>

namespace
{
    // As JUCE snaps its filter states after each block.
    void snapToZero (float& value)
    {
        // The negated range test also snaps NaN to zero, because every comparison with NaN is
        // false.
        if (! (value < -1.0e-8f || value > 1.0e-8f))
            value = 0.0f;
    }
}

void BiquadChannels::prepare (const juce::dsp::ProcessSpec& spec)
{
    channels.assign (spec.numChannels, {});
}

void BiquadChannels::reset()
{
    std::fill (channels.begin(), channels.end(), ChannelState {});
}

SORVEX_VECTOR_CLONES
void BiquadChannels::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    jassert (! context.isBypassed && state->getFilterOrder() == 2);

    const float* c = state->getRawCoefficients();
    // JUCE stores the set normalised so a0 is 1; the raw array holds b0, b1, b2, a1, a2 in that
    // order.
    const float b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    const size_t numSamples = block.getNumSamples();

    forEachChannelPair (std::min (block.getNumChannels(), channels.size()), [&] (auto width, size_t first) SORVEX_ALWAYS_INLINE
    {
        constexpr size_t count = decltype (width)::value;
        std::array<float*, count> samples {};
        std::array<float, count> lv1 {}, lv2 {};
        for (size_t k = 0; k < count; ++k)
        {
            samples[k] = block.getChannelPointer (first + k);
            lv1[k] = channels[first + k].first;
            lv2[k] = channels[first + k].second;
        }

        // Samples are the outer loop and channels the inner one, so the two channels' recurrences
        // can overlap.
        for (size_t i = 0; i < numSamples; ++i)
            for (size_t k = 0; k < count; ++k)
            {
                const float input = samples[k][i];
                // The output needs only the input and lv1; both states are then updated from that
                // input and output.
                const float output = (input * b0) + lv1[k];
                samples[k][i] = output;
                lv1[k] = (input * b1) - (output * a1) + lv2[k];
                lv2[k] = (input * b2) - (output * a2);
            }

        for (size_t k = 0; k < count; ++k)
        {
            snapToZero (lv1[k]);
            snapToZero (lv2[k]);
            channels[first + k] = { lv1[k], lv2[k] };
        }
    });
}
