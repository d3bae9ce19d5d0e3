#pragma once

// A private X server for tests that need a display: started on a free display number,
// with DISPLAY pointing at it, and stopped again on destruction.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();

    XvfbDisplay (const XvfbDisplay&) = delete;
    XvfbDisplay& operator= (const XvfbDisplay&) = delete;

    bool isRunning() const { return pid > 0; }

private:
    int pid = -1;
};
