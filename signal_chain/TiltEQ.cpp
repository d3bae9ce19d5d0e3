/*
 * Applies a first-order tilt to channels 0 and 1 in place. setTone clamps the tone and recomputes
 * the coefficients only when the tone moves by at least the threshold. process runs them in
 * transposed direct form II, with one state per channel kept across blocks. prepare must come
 * first, since the coefficients depend on its sample rate.
 */
#include "signal_chain/TiltEQ.h"

#include "signal_chain/ChannelPairs.h"
#include "signal_chain/VectorClones.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float kToneThreshold = 0.0005f;
    constexpr float kMaxTiltDb = 9.0f;
    constexpr float kPivotK = 1000.0f * juce::MathConstants<float>::pi; // pivot near 1 kHz, no prewarping
    constexpr float kDbPerAmplitudeDecade = 20.0f;
    // Outside -1..1, so after prepare any clamped tone differs by more than the threshold and
    // forces a recompute.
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
    // g is the high-frequency gain and 1 / g the gain at DC: tone 1 gives g of about 2.818 (+9
    // dB), tone 0 gives g = 1, where b0 = 1 and b1 = a1, so the filter passes the signal
    // unchanged. At 44100 Hz, K is about 0.0712.
    const float g = std::pow (10.0f, kMaxTiltDb * currentTone / kDbPerAmplitudeDecade);
    const float K = kPivotK / (float) sampleRate;
    const float n = 1.0f + g * K;
    b0 = (K + g) / n;
    b1 = (K - g) / n;
    a1 = (g * K - 1.0f) / n;
}

SORVEX_VECTOR_CLONES
void TiltEQ::process (juce::AudioBuffer<float>& buffer)
{
    float* const* channels = buffer.getArrayOfWritePointers();
    const int numSamples = buffer.getNumSamples();
    // Locals, so the stores into the samples cannot make the compiler reload them.
    const float f0 = b0, f1 = b1, feedback = a1;

    // At most two channels, the size of state.
    forEachChannelPair (std::min ((size_t) buffer.getNumChannels(), state.size()), [&] (auto width, size_t first) SORVEX_ALWAYS_INLINE
    {
        constexpr size_t count = decltype (width)::value;
        std::array<float, count> s {};
        std::copy_n (state.begin() + (long) first, count, s.begin());

        for (int i = 0; i < numSamples; ++i)
            for (size_t ch = 0; ch < count; ++ch)
            {
                const float x = channels[first + ch][i];
                const float y = f0 * x + s[ch];
                // The new state carries this input's and this output's share into the next
                // sample's output.
                s[ch] = f1 * x - feedback * y;
                channels[first + ch][i] = y;
            }

        std::copy_n (s.begin(), count, state.begin() + (long) first);
    });
}
