#pragma once

#include <cmath>

// The FILTER control's cutoff mapping. One value sets both sides of the band filter:
// below 0.45 a low cut falling from 2000 Hz to 20 Hz, above 0.55 a high cut falling from
// 20000 Hz to 500 Hz, and neither in between. The display text and the band filter both
// use these functions, so what the text says is what the filter does. The constants and
// the order of operations are part of the rule: the texts round these exact floats.
namespace FilterCutoff
{
    constexpr float lowCutEnd  = 0.45f;
    constexpr float highCutStart = 0.55f;
    constexpr float highCutWidth = 1.0f - highCutStart;
    static_assert (highCutWidth == lowCutEnd, "both sides span the same part of the control");

    // Each side is a straight line in log10(Hz): its lowest frequency plus a span of decades.
    constexpr float log10Of20Hz = 1.30103f;              // the low cut's lowest frequency
    constexpr float log10Of500Hz = 2.69897f;             // the high cut's lowest frequency
    // 20 Hz to 2000 Hz, written as the float just below 2, so FILTER 0 cuts at 1999.9996 Hz.
    constexpr float lowCutSpanDecades = 1.9999999f;
    // 500 Hz to 20000 Hz: log10(40), one bit above the float nearest to it.
    constexpr float highCutSpanDecades = 1.6020601f;

    inline float lowCutHz (float value)
    {
        const float exponent = (value / -lowCutEnd + 1.0f) * lowCutSpanDecades + log10Of20Hz;
        return std::pow (10.0f, exponent);
    }

    inline float highCutHz (float value)
    {
        const float exponent = ((value + -highCutStart) / -highCutWidth + 1.0f) * highCutSpanDecades + log10Of500Hz;
        return std::pow (10.0f, exponent);
    }
}
