#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// The unit tests need no X server and must not find one by chance. With DISPLAY unset, JUCE
// opens ":0.0" as soon as a component is made visible, and under a parallel ctest that is
// often the private Xvfb of an on-screen test; when that server ends, Xlib ends this process
// with status 1, failing whichever test runs here. A name without a colon makes XOpenDisplay
// fail at once, without connecting anywhere.
void runWithoutADisplay()
{
    ::setenv ("DISPLAY", "none", 1);
}
} // namespace

// JUCE objects (parameters, timers, files) expect the framework to be initialised.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    runWithoutADisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
