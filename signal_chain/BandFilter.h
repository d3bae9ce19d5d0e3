#pragma once

#include "signal_chain/BiquadChannels.h"

// The FILTER control as one filter: below 0.45 a high-pass (the left side), above 0.55 a
// low-pass (the right side), gentle (6 dB/oct) or steep (30 dB/oct); off in between.
class BandFilter
{
public:
    BandFilter();

    // Prepares the three sections (clearing their states) and forgets the last setting,
    // so the next setter always takes effect. Mode returns to off.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears the filter states only.
    void reset();

    // High-pass side: FILTER value 0..1 (clamped).
    void setFilterLeft (float value);

    // Low-pass side: FILTER value 0..1, steep slope, octave offset -2..2 (clamped).
    void setFilterRight (float value, bool steep, float octaves);

    // Limits cutoffHz to 20 Hz .. 0.49 x rate and builds the current mode's coefficients.
    void updateCoefficients();

    // Runs the current mode's sections in place. Channels beyond those prepared are left
    // untouched (there is no filter state for them).
    void process (juce::AudioBuffer<float>& buffer);

private:
    friend struct BandFilterProbe;

    using Coefficients = BiquadChannels::Coefficients;
    using Section = BiquadChannels;

    enum Mode { off = 0, highPass = 1, gentleLowPass = 2, steepLowPass = 3 };

    void makeOnePole (Section& section) const;

    int filterMode = off;          // 0 off, 1 high-pass, 2 gentle low-pass, 3 steep low-pass
    float cutoffHz = 20000.0f;     // cutoff of the active mode, Hz, after the limits
    double sampleRate = 44100.0;   // Hz, of the last prepare
    float lastValue = -1.0f;       // clamped FILTER value of the last effective call; -1 = none
    bool lastSteep = false;        // steep flag of the last effective call
    float lastOctaves = 0.0f;      // clamped octave offset of the last effective right-side call
    Section firstSection;          // high-pass biquad, one-pole, or first steep biquad
    Section secondSection;         // second steep biquad
    Section thirdSection;          // steep one-pole
    juce::uint32 numChannels = 0;  // channels the sections hold filters for
};
