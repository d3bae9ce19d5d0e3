#include "signal_chain/TiltEQ.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float kToneThreshold = 0.0005f;
    constexpr float kMaxTiltDb = 9.0f;
    constexpr float kPivotK = 1000.0f * juce::MathConstants<float>::pi; // pivot near 1 kHz, no prewarping
    constexpr float kDbPerAmplitudeDecade = 20.0f;
    constexpr float kUnsetTone = 999.0f;
}

void TiltEQ::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    currentTone = kUnsetTone;
    reset();
}

void TiltEQ::reset()
{
    state.fill (0.0f);
}

void TiltEQ::setTone (float tone)
{
    const float t = tone < -1.0f ? -1.0f : std::min (tone, 1.0f);

    if (std::abs (t - currentTone) < kToneThreshold)
        return;

    currentTone = t;
    updateCoefficients();
}

void TiltEQ::updateCoefficients()
{
    const float g = std::pow (10.0f, kMaxTiltDb * currentTone / kDbPerAmplitudeDecade);
    const float K = kPivotK / (float) sampleRate;
    const float n = 1.0f + g * K;
    b0 = (K + g) / n;
    b1 = (K - g) / n;
    a1 = (g * K - 1.0f) / n;
}

void TiltEQ::process (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min (buffer.getNumChannels(), (int) state.size());
    const int numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* samples = buffer.getWritePointer (ch);
        float s = state[(size_t) ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float y = b0 * x + s;
            s = b1 * x - a1 * y;
            samples[i] = y;
        }

        state[(size_t) ch] = s;
    }
}
