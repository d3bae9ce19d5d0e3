#pragma once

#include <juce_dsp/juce_dsp.h>

#include "signal_chain/ThiranDelay.h"

#include <vector>

// Two or four times oversampling with JUCE's half-band polyphase IIR stages (the filter type
// filterHalfBandPolyphaseIIR, normal quality, integer latency), giving the same samples bit for
// bit as juce::dsp::Oversampling<float> built that way: the same coefficients, the same float
// steps per sample, the same state snapping and latency delay. Two channels go side by side in
// one vector, the direct and the delayed allpass paths of each in lanes of their own, so the
// four chains of a stereo stage run together instead of one after another.
class HalfBandOversampler
{
public:
    // Designs the stages; order 1 oversamples two times, order 2 four times.
    HalfBandOversampler (size_t numChannels, size_t order);

    // Sizes the buffers for blocks of up to the given number of samples and clears them.
    void initProcessing (size_t maximumBlockSize);

    // Clears every filter state, buffer and the latency delay.
    void reset();

    // Latency in host samples: a whole number, up to rounding.
    float getLatencyInSamples() const;

    size_t getOversamplingFactor() const { return (size_t) 1 << stages.size(); }

    // Up-samples the block's channels; the returned block holds every channel of the
    // oversampler (those beyond the block's keep what they held).
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& block);

    // Down-samples back into the block's channels.
    void processSamplesDown (juce::dsp::AudioBlock<float>& block);

    const size_t numChannels; // channels the buffers are built for

private:
    struct Stage
    {
        std::vector<float> coefficientsUp, coefficientsDown; // direct path first, then the delayed one
        juce::AudioBuffer<float> statesUp, statesDown;       // one row of allpass states per channel
        std::vector<float> delayDown;                        // per channel, the delayed path's last output
        juce::AudioBuffer<float> buffer;                     // this stage's oversampled samples
    };

    static void upSample (Stage& stage, const float* const* input, size_t numChannels, size_t numSamples);
    static void downSample (Stage& stage, float* const* output, size_t numChannels, size_t numSamples);

    std::vector<Stage> stages;
    std::vector<float*> channelPointers;  // per channel, filled per call (sized up front: no allocation then)
    float uncompensatedLatency = 0.0f;    // host samples, as the stages' phase gives it
    float fractionalDelay = 0.0f;         // added to make the latency whole
    ThiranDelay delay;                    // the fractional delay, when there is one
};
