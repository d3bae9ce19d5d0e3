#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// One second-order IIR filter per channel sharing one coefficient set: a stand-in for
// juce::dsp::ProcessorDuplicator<IIR::Filter<float>, IIR::Coefficients<float>> with the same
// members and the same samples bit for bit (the same float steps, the same snapping of
// tiny states at the end of every block), but the channels go in pairs through one loop.
// Only second-order sets are allowed.
class BiquadChannels
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // Makes a filter per channel of the spec (allocates) and clears their states.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every channel's state.
    void reset();

    // Filters the context's channels, no more than were prepared, in place.
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    Coefficients::Ptr state { new Coefficients() }; // shared by the channels; silent until set

private:
    struct ChannelState
    {
        float first = 0.0f, second = 0.0f; // the transposed direct form II states
    };

    std::vector<ChannelState> channels;
};
