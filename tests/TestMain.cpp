#include "support/NoDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE objects (parameters, timers, files) expect the framework to be initialised.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    runWithoutADisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
