/*
 * Runs a first-order allpass in place on each channel and keeps each channel's last input and
 * output between calls, so consecutive blocks join without a seam. prepare sets the coefficient
 * and sizes the per-channel memories, so it must come before process, and process's channel count
 * must not exceed the prepared one.
 */
#include "signal_chain/ThiranDelay.h"

#include "signal_chain/ChannelPairs.h"
#include "signal_chain/VectorClones.h"

#include <algorithm>
#include <array>
#include <cassert>

void ThiranDelay::prepare (size_t numChannels, float delaySamples)
{
    // In this range the whole part of JUCE's delay is zero and its fraction is the delay.
    assert (delaySamples >= 0.618f && delaySamples < 1.618f);
    // For delay d the allpass coefficient is (1 - d) / (1 + d): d = 1 gives 0, a plain one-sample
    // delay, and d = 0.618 gives about 0.236.
    alpha = (1 - delaySamples) / (1 + delaySamples);
    lastInput.assign (numChannels, 0.0f);
    lastOutput.assign (numChannels, 0.0f);
}

void ThiranDelay::reset()
{
    std::fill (lastInput.begin(), lastInput.end(), 0.0f);
    std::fill (lastOutput.begin(), lastOutput.end(), 0.0f);
}

SORVEX_VECTOR_CLONES
void ThiranDelay::process (float* const* channels, size_t numChannels, size_t numSamples)
{
    const float coefficient = alpha;  // a local: stores into the samples cannot alias it

    forEachChannelPair (numChannels, [&] (auto width, size_t first) SORVEX_ALWAYS_INLINE
    {
        constexpr size_t count = decltype (width)::value;
        std::array<float*, count> samples {};
        std::array<float, count> previousInput {}, previousOutput {};
        // The memories are copied into locals and written back after the loop, so the next block
        // starts from this block's last samples.
        for (size_t c = 0; c < count; ++c)
        {
            samples[c] = channels[first + c];
            previousInput[c] = lastInput[first + c];
            previousOutput[c] = lastOutput[first + c];
        }

        for (size_t i = 0; i < numSamples; ++i)
            for (size_t c = 0; c < count; ++c)
            {
                const float input = samples[c][i];
                // y[n] = x[n-1] + alpha (x[n] - y[n-1]), the first-order allpass recurrence.
                const float output = previousInput[c] + coefficient * (input - previousOutput[c]);
                previousInput[c] = input;
                previousOutput[c] = output;
                samples[c][i] = output;
            }

        for (size_t c = 0; c < count; ++c)
        {
            lastInput[first + c] = previousInput[c];
            lastOutput[first + c] = previousOutput[c];
        }
    });
}
