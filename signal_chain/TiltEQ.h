#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// First-order tilt about a pivot near 1 kHz: tone +1 lifts the highs and lowers the lows by
// 9 dB each, tone -1 the reverse, tone 0 passes the signal unchanged.
class TiltEQ
{
public:
    // Stores the rate, clears the states and forces the next setTone to recompute.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears the states; the coefficients stay.
    void reset();

    // Tone -1..1 (clamped); recomputes only when it moves by 0.0005 or more.
    void setTone (float tone);

    // Recomputes b0, b1 and a1 from currentTone and sampleRate.
    void updateCoefficients();

    // Filters channels 0 and 1 in place; further channels are left untouched.
    void process (juce::AudioBuffer<float>& buffer);

private:
    double sampleRate = 44100.0;   // Hz, of the last prepare
    float currentTone = 999.0f;    // tone last applied; 999 = none yet
    float b0 = 1.0f;               // feed-forward, current input
    float b1 = 0.0f;               // feed-forward, previous input
    float a1 = 0.0f;               // feedback (denominator 1 + a1 z^-1)
    std::array<float, 2> state {}; // transposed direct form II state, channel 0 and 1
};
