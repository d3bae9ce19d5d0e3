#pragma once

#include <vector>

// A whole-sample delay per channel, continuous across blocks and starting from silence. It
// only copies samples, so each comes out exactly as it went in, the delay later.
class SampleDelay
{
public:
    // Sets the channel count and the delay (allocates) and clears the history.
    void prepare (int numChannels, int delaySamples);

    // Writes the channel's input, delayed, to output; the two must not overlap. Before the
    // first prepare the delay is zero.
    void process (int channel, const float* input, float* output, int numSamples);

private:
    int delay = 0;
    std::vector<std::vector<float>> history; // per channel, the last `delay` inputs, oldest first
};
