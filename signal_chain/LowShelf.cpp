#include "signal_chain/LowShelf.h"

#include <cmath>

namespace
{
    constexpr float kGainThresholdDb = 0.01f;
    constexpr float kCutoffHz = 150.0f;
    constexpr float kQ = 0.7071f;
    constexpr float kSilenceDb = -100.0f;                      // at or below: the lows are muted
    constexpr float kAmplitudeDecadesPerDb = 1.0f / 20.0f;
}

void LowShelf::setGainDb (float db)
{
    if (std::abs (db - gainDb) < kGainThresholdDb)
        return;

    gainDb = db;

    const float gain = db > kSilenceDb ? std::pow (10.0f, db * kAmplitudeDecadesPerDb) : 0.0f;
    // Copied into the shared set so every channel filter keeps its state.
    *filters.state = *Coefficients::makeLowShelf (sampleRate, kCutoffHz, kQ, gain);
}
