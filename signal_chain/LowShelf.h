#pragma once

#include "signal_chain/BiquadChannels.h"

// Second-order low shelf at 150 Hz, Q 0.7071. The processor prepares, resets and runs
// `filters` itself (never on more channels than it prepared); this object keeps the
// shared coefficients in step with the requested gain.
struct LowShelf
{
    // Gain in dB (at or below -100 dB silences the lows); rebuilds only on a change of
    // 0.01 dB or more. Filter states carry over.
    void setGainDb (float db);

    using Coefficients = BiquadChannels::Coefficients;

    BiquadChannels filters;        // one filter per channel, shared coefficients
    double sampleRate = 44100.0;   // Hz, set by the processor before it prepares filters
    float gainDb = 999.0f;         // gain last applied, dB; 999 = none yet
};
