// The runner of the tests on a display: a private X server with a window manager, the test
// cases on a thread of their own and JUCE's message loop on the main thread, so that the
// helper's callbacks arrive as they would in a host.
#include "OnScreenSupport.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <thread>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    XvfbDisplay display;

    if (! display.isRunning())
        return 1;

    // JUCE leaves X errors to the host application, and this runner is the host.
    onscreen::recordXErrors();

    juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;
    std::thread tests ([&result]
    {
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    return result;
}
