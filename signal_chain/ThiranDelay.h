#pragma once

#include <cstddef>
#include <vector>

// A first-order Thiran allpass delaying every channel by 0.618 to 1.618 samples, continuous
// across blocks and starting from silence. It gives the same samples bit for bit as JUCE's
// DelayLine with Thiran interpolation set to that delay, without its ring buffer: channels
// go in pairs through one loop, so two recurrences run side by side.
class ThiranDelay
{
public:
    // Sets the channel count and the delay, 0.618 <= delay < 1.618 (allocates), and clears.
    void prepare (size_t numChannels, float delaySamples);

    // Clears every channel's last input and output.
    void reset();

    // Filters the channels in place.
    void process (float* const* channels, size_t numChannels, size_t numSamples);

private:
    float alpha = 0.0f;
    std::vector<float> lastInput, lastOutput; // per channel
};
