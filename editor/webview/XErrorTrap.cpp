#if defined(__linux__)

// Xlib's types and JUCE's X11 symbol table are only declared with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XErrorTrap.h"

// JUCE's dispatcher of the X connection's events, which runs when poll sees its socket ready.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace webview
{
namespace
{
using ErrorHandler = int (*) (::Display*, XErrorEvent*);

// One set for the outermost trap; nested traps only count.
struct TrapScope
{
    int depth = 0;
    ::Display* display = nullptr;     // JUCE's connection, or nullptr without X
    unsigned long firstSerial = 0;    // the first request made inside the scope
    ErrorHandler previous = nullptr;  // the handler the outermost trap replaced
};

TrapScope& scope()
{
    static TrapScope s;
    return s;
}

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// Request serials wrap around; the distance tells which came first.
bool madeInScope (const XErrorEvent& error)
{
    return static_cast<long> (error.serial - scope().firstSerial) >= 0;
}

int trapErrors (::Display* display, XErrorEvent* error)
{
    const auto& s = scope();

    if (display == s.display && madeInScope (*error))
        return 0;

    return s.previous != nullptr ? s.previous (display, error) : 0;
}
} // namespace

XErrorTrap::XErrorTrap()
{
    auto& s = scope();

    if (s.depth++ > 0)
        return;

    s.display = juceDisplay();

    if (s.display == nullptr)
        return;

    s.firstSerial = NextRequest (s.display);
    s.previous = juce::X11Symbols::getInstance()->xSetErrorHandler (trapErrors);
}

XErrorTrap::~XErrorTrap()
{
    auto& s = scope();

    if (--s.depth > 0 || s.display == nullptr)
        return;

    // Every error of the scope arrives during the sync, while the trap still listens.
    juce::X11Symbols::getInstance()->xSync (s.display, False);
    juce::X11Symbols::getInstance()->xSetErrorHandler (s.previous);
    s = {};
    deliverQueuedXEvents();
}

void deliverQueuedXEvents()
{
    auto* display = juceDisplay();

    if (display == nullptr || juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAfterReading) == 0)
        return;

    // Posted, so that the handlers run at the top of the loop rather than inside our caller.
    juce::MessageManager::callAsync ([]
    {
        if (auto* d = juceDisplay())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (d));
    });
}

bool isViewable (const juce::ComponentPeer& peer)
{
    auto* display = juceDisplay();

    if (display == nullptr)
        return false;

    XWindowAttributes attributes {};
    const XErrorTrap trap;
    const auto window = reinterpret_cast<::Window> (peer.getNativeHandle());
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) != 0
           && attributes.map_state == IsViewable;
}
} // namespace webview

#endif
