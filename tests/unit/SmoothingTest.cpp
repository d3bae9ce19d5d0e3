/*
 * Checks Smoothing::setTarget on JUCE linear smoothers: a target equal to the running one, or one
 * float step from it, keeps the ramp in progress, a farther target restarts it, and a smoother
 * given no ramp length takes the target at once.
 */
#include "signal_chain/Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Smoothing, NearlyEqualTargetLeavesTheRampAlone)
{
    struct Case { float target; bool restarts; };
    const Case cases[] = {
        { 1.0f, false },
        { std::nextafter (1.0f, 2.0f), false },
        { std::nextafter (1.0f, 0.0f), false },
        { 1.001f, true },
        { 0.5f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
        smoother.reset (100);
        smoother.setCurrentAndTargetValue (0.0f);
        Smoothing::setTarget (smoother, 1.0f);
        for (int i = 0; i < 40; ++i)
            smoother.getNextValue();

        Smoothing::setTarget (smoother, c.target);
        int reads = 0;
        while (smoother.isSmoothing())
        {
            smoother.getNextValue();
            ++reads;
        }
        // With a 100-step ramp and 40 values already read, 60 steps remain when the ramp is kept;
        // a restart counts the full 100 again.
        EXPECT_EQ (reads, c.restarts ? 100 : 60);
    }
}

TEST (Smoothing, WithoutRampTheValueJumps)
{
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    Smoothing::setTarget (smoother, 0.25f);
    EXPECT_EQ (smoother.getCurrentValue(), 0.25f);
    EXPECT_FALSE (smoother.isSmoothing());
}
