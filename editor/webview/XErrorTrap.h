#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace webview
{
// Keeps the X errors of the requests made on JUCE's display during its lifetime away from
// the process's error handler, the way GTK's error traps do. A GTK host installs a handler
// that ends the whole process on any X error, and the helper's window can vanish at any
// moment (a crash, a kill), so every request that may name it runs inside a trap.
//
// The trap installs its handler for its own scope only: on destruction it waits until the
// server has answered every request made in it, then puts back exactly the handler it
// found. Errors of earlier requests, and errors on other displays, still go to that
// handler. Message thread only; traps nest.
class XErrorTrap
{
public:
    XErrorTrap();
    ~XErrorTrap();

private:
    JUCE_DECLARE_NON_COPYABLE (XErrorTrap)
};

// Xlib files the events that arrive while it waits for a reply in its own queue, and JUCE
// looks at that queue only when the connection's socket has new data: an event read during
// one of our round trips (a close request, an expose) would wait for the next unrelated
// one, for ever on a quiet display. Hands any such events to JUCE's handler from the
// message loop. Message thread only.
void deliverQueuedXEvents();

// True when the peer's window and all of its ancestors are mapped. The host owns those
// ancestors and may destroy them first, so the request runs inside a trap.
bool isViewable (const juce::ComponentPeer& peer);
} // namespace webview
