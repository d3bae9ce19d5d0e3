#pragma once

#include <cstdlib>

// For runners that need no X server and must not find one by chance; call it first in main,
// before any thread starts. With DISPLAY unset, JUCE (the runner's, and a loaded plug-in's)
// opens ":0.0", and under a parallel ctest that is often the private Xvfb of an on-screen
// test; when that server ends, Xlib ends this process with status 1, failing whichever test
// runs here. A name without a colon makes XOpenDisplay fail at once, without connecting.
inline void runWithoutADisplay()
{
    ::setenv ("DISPLAY", "none", 1);
}
