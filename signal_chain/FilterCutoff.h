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

    inline float lowCutHz (float value)
    {
        const float exponent = (value / -0.45f + 1.0f) * 1.9999999f + 1.30103f;
        return std::pow (10.0f, exponent);
    }

    inline float highCutHz (float value)
    {
        const float exponent = ((value + -0.55f) / -0.45f + 1.0f) * 1.6020601f + 2.69897f;
        return std::pow (10.0f, exponent);
    }
}
