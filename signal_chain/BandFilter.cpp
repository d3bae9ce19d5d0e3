/*
 * Turns the single FILTER control into one of four modes and runs it. setFilterLeft chooses off or
 * a high-pass; setFilterRight chooses off, or a gentle or steep low-pass with an octave shift.
 * Both then rebuild coefficients through updateCoefficients. The last-setting fields let repeated
 * calls with nearly equal inputs skip the rebuild, and prepare clears them so the next call after
 * it always acts.
 */
#include "signal_chain/BandFilter.h"

#include "signal_chain/FilterCutoff.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float kNoValue = -1.0f;          // change memory after prepare: unlike any clamped value
    constexpr float kValueThreshold = 0.0005f;
    constexpr float kOctaveThreshold = 0.005f;
    constexpr float kMinCutoffHz = 20.0f;
    // Cutoff ceiling as a fraction of the sample rate, just under Nyquist: 0.49 x 48000 = 23520
    // Hz.
    constexpr double kMaxCutoffRatio = 0.49;
    constexpr float kHighPassQ = 0.7071f;
    // Pole-pair Qs of a fifth-order Butterworth; the fifth pole is the one-pole section.
    constexpr float kSteepFirstQ = 1.618f;
    constexpr float kSteepSecondQ = 0.618f;

    constexpr float kMaxOctaveShift = 2.0f;   // either way, on the low-pass side

    float clampValue (float v) { return v < 0.0f ? 0.0f : std::min (v, 1.0f); }
    float clampOctaves (float o) { return o < -kMaxOctaveShift ? -kMaxOctaveShift : std::min (o, kMaxOctaveShift); }

    // The values are copied into the section's shared set so every channel filter keeps its
    // state; all sets here are second order, so the filters never re-initialise.
    void take (BiquadChannels& section, const BiquadChannels::Coefficients& values)
    {
        *section.state = values;
    }
}

BandFilter::BandFilter() = default;

void BandFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    firstSection.prepare (spec);
    secondSection.prepare (spec);
    thirdSection.prepare (spec);
    numChannels = spec.numChannels;

    lastValue = kNoValue;
    lastSteep = false;
    lastOctaves = 0.0f;
    filterMode = off;
}

void BandFilter::reset()
{
    firstSection.reset();
    secondSection.reset();
    thirdSection.reset();
}

void BandFilter::setFilterLeft (float value)
{
    const float v = clampValue (value);

    // lastValue is shared with the right side. A steep right-side call sets lastSteep, which
    // forces this side to rebuild.
    if (std::abs (v - lastValue) < kValueThreshold && ! lastSteep)
        return;

    lastValue = v;
    lastSteep = false;

    if (v >= FilterCutoff::lowCutEnd)
    {
        filterMode = off;
        return;
    }

    filterMode = highPass;
    cutoffHz = FilterCutoff::lowCutHz (v);
    updateCoefficients();
}

void BandFilter::setFilterRight (float value, bool steep, float octaves)
{
    const float v = clampValue (value);
    const float o = clampOctaves (octaves);

    // All three inputs must be unchanged within their thresholds to skip; a change of the steep
    // flag alone rebuilds.
    if (std::abs (v - lastValue) < kValueThreshold && steep == lastSteep && std::abs (o - lastOctaves) < kOctaveThreshold)
        return;

    lastValue = v;
    lastSteep = steep;
    lastOctaves = o;

    if (v <= FilterCutoff::highCutStart)
    {
        filterMode = off;
        return;
    }

    const float base = FilterCutoff::highCutHz (v);
    const float shift = std::exp2 (o);
    // Example: o = 2 quadruples the cutoff, so 8 kHz becomes 32 kHz, which updateCoefficients
    // limits to 21609 Hz at 44.1 kHz.
    cutoffHz = base * shift;
    filterMode = steep ? steepLowPass : gentleLowPass;
    updateCoefficients();
}

void BandFilter::updateCoefficients()
{
    const auto upperLimit = (float) (kMaxCutoffRatio * sampleRate);
    // Applied on every rebuild, because both the octave shift and the sample rate can push the
    // cutoff out of range.
    cutoffHz = cutoffHz < kMinCutoffHz ? kMinCutoffHz : std::min (upperLimit, cutoffHz);

    switch (filterMode)
    {
        case highPass:
            take (firstSection, *Coefficients::makeHighPass (sampleRate, cutoffHz, kHighPassQ));
            break;
        case gentleLowPass:
            // Only the first section runs in this mode; the other two keep stale coefficients but
            // are skipped in process.
            makeOnePole (firstSection);
            break;
        case steepLowPass:
            take (firstSection, *Coefficients::makeLowPass (sampleRate, cutoffHz, kSteepFirstQ));
            take (secondSection, *Coefficients::makeLowPass (sampleRate, cutoffHz, kSteepSecondQ));
            makeOnePole (thirdSection);
            break;
        default:
            break;
    }
}

// y[n] = (1 - a) x[n] + a y[n-1]: unity gain at DC.
void BandFilter::makeOnePole (Section& section) const
{
    // For 1000 Hz at 48000 Hz, a = exp(-0.1309) ≈ 0.877.
    const float a = std::exp (-juce::MathConstants<float>::twoPi * cutoffHz / (float) sampleRate);
    // Packed as a biquad with b0 = 1 - a, a1 = -a and zero second-order terms, so BiquadChannels
    // can run it.
    take (section, Coefficients (1.0f - a, 0.0f, 0.0f, 1.0f, -a, 0.0f));
}

void BandFilter::process (juce::AudioBuffer<float>& buffer)
{
    if (filterMode == off)
        return;

    // Only channels that are both in the buffer and prepared are filtered.
    const auto channels = std::min ((juce::uint32) buffer.getNumChannels(), numChannels);
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), channels, (size_t) buffer.getNumSamples());
    const juce::dsp::ProcessContextReplacing<float> context (block);

    firstSection.process (context);

    if (filterMode == steepLowPass)
    {
        secondSection.process (context);
        thirdSection.process (context);
    }
}
