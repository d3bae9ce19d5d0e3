#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Setting smoother targets. A target that differs from the current one only by rounding
// noise must not restart the ramp: controls that are recomputed every block (gains from
// dB, products of parameters) would otherwise keep the smoother ramping forever. The
// framework's own setter ignores only an exactly equal target, so every target goes
// through setTarget.
namespace Smoothing
{
    // Equal within one unit of relative precision, or closer than the smallest normal value.
    template <typename FloatType>
    bool approximatelyEqual (FloatType a, FloatType b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto diff = std::abs (a - b);
        return diff <= std::numeric_limits<FloatType>::min()
            || diff <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    // Starts a fresh ramp from the current value unless the target is (approximately) unchanged.
    template <typename FloatType, typename SmoothingType>
    void setTarget (juce::SmoothedValue<FloatType, SmoothingType>& smoother, FloatType target) noexcept
    {
        if (approximatelyEqual (target, smoother.getTargetValue()))
            return;

        smoother.setTargetValue (target);
    }
}
