#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace webview
{
// Keeps the X errors on JUCE's connection away from the process's error handler while it
// lives. A GTK host installs a handler that ends the whole process on any X error, and the
// windows that requests on our connection name can vanish at any moment: the helper's with
// its process, a window manager's frame when the host hides its window. JUCE itself asks
// about such windows while it handles focus, XEmbed and configure events, in code of its own
// that no scope of ours surrounds, so the web engine holds a trap for as long as it lives.
//
// The trap never touches the process's handler. It hooks the conversion of errors on JUCE's
// display alone (Xlib's per-display wire-to-error procedures), which runs first and may drop
// an error: errors on every other connection, the host's own, reach the host's handler as
// they did, and nothing outlives the trap but on JUCE's display, where the outermost trap
// puts back exactly the procedures it replaced. While a trap holds, every error arriving on
// JUCE's connection is dropped, whatever request caused it. Each trap waits on destruction
// until the server has answered every request made so far, so that their errors arrive while
// it still holds. Message thread only; traps nest.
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
