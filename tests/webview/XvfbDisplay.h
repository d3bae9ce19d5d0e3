#pragma once

struct _XDisplay;

// A private X server for tests that need a display, run the way a desktop runs: started on a
// free display number with DISPLAY pointing at it, and a window manager (openbox) managing
// its windows, so that nothing relies on what a bare server happens to allow. Both stop
// again on destruction.
// True once the window manager has put the window into a frame of its own.
bool isFramedByWindowManager (_XDisplay* display, unsigned long window);

class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();

    XvfbDisplay (const XvfbDisplay&) = delete;
    XvfbDisplay& operator= (const XvfbDisplay&) = delete;

    // True once both the server and the window manager are up.
    bool isRunning() const { return serverPid > 0 && windowManagerPid > 0; }

private:
    void startServer();
    void startWindowManager();
    void waitForWindowManager (_XDisplay* display);

    int serverPid = -1;
    int windowManagerPid = -1;
};
