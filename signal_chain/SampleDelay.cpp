#include "signal_chain/SampleDelay.h"

#include <algorithm>

void SampleDelay::prepare (int numChannels, int delaySamples)
{
    delay = std::max (0, delaySamples);
    history.assign ((size_t) std::max (0, numChannels), std::vector<float> ((size_t) delay, 0.0f));
}

void SampleDelay::process (int channel, const float* input, float* output, int numSamples)
{
    if (delay == 0)
    {
        std::copy (input, input + numSamples, output);
        return;
    }

    auto& line = history[(size_t) channel];

    if (numSamples >= delay)
    {
        // The held samples lead the block, the block's tail is held for the next one.
        std::copy (line.begin(), line.end(), output);
        std::copy (input, input + numSamples - delay, output + delay);
        std::copy (input + numSamples - delay, input + numSamples, line.begin());
        return;
    }

    // A block shorter than the delay comes out wholly from the history, which then moves on.
    std::copy (line.begin(), line.begin() + numSamples, output);
    std::copy (line.begin() + numSamples, line.end(), line.begin());
    std::copy (input, input + numSamples, line.end() - numSamples);
}
