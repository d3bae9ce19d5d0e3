#if defined(__linux__)

// Xlib's types and JUCE's X11 symbol table are only declared with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XErrorTrap.h"

// JUCE's dispatcher of the X connection's events, which runs when poll sees its socket ready.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

// The error as it comes off the wire, which the per-display procedures receive.
#include <X11/Xproto.h>

#include <array>

namespace webview
{
namespace
{
using WireToError = Bool (*) (::Display*, XErrorEvent*, xError*);
using WireToErrorSetter = WireToError (*) (::Display*, int, WireToError);

// Xlib numbers the core errors and every extension's from 1 to 255; 0 is no error.
constexpr int kFirstErrorCode = 1;
constexpr int kErrorCodes = 256;

// One set for the outermost trap; nested traps only count.
struct TrapScope
{
    int depth = 0;
    ::Display* display = nullptr;                // JUCE's connection, or nullptr without X
    std::array<WireToError, kErrorCodes> replaced {}; // the display's procedures before the trap
};

TrapScope& scope()
{
    static TrapScope s;
    return s;
}

// Xlib is loaded at run time, as JUCE loads it, so that the plug-in still loads on a
// machine without it.
WireToErrorSetter wireToErrorSetter()
{
    static juce::DynamicLibrary xlib ("libX11.so.6");
    static const auto setter = reinterpret_cast<WireToErrorSetter> (xlib.getFunction ("XESetWireToError"));
    return setter;
}

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// Telling Xlib that the error is handled keeps it from the process's handler.
Bool dropError (::Display*, XErrorEvent*, xError*)
{
    return False;
}
} // namespace

XErrorTrap::XErrorTrap()
{
    auto& s = scope();

    if (s.depth++ > 0)
        return;

    // A trap that holds for a component's life may start before anything has opened JUCE's
    // connection.
    s.display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto setWireToError = wireToErrorSetter();

    if (s.display == nullptr || setWireToError == nullptr)
    {
        s.display = nullptr;
        return;
    }

    for (int code = kFirstErrorCode; code < kErrorCodes; ++code)
        s.replaced[static_cast<size_t> (code)] = setWireToError (s.display, code, dropError);
}

XErrorTrap::~XErrorTrap()
{
    auto& s = scope();
    auto* display = s.display;

    if (display == nullptr)
    {
        --s.depth;
        return;
    }

    // Every error of the requests made so far arrives during the sync, while the trap holds.
    juce::X11Symbols::getInstance()->xSync (display, False);

    if (--s.depth == 0)
    {
        const auto setWireToError = wireToErrorSetter();

        for (int code = kFirstErrorCode; code < kErrorCodes; ++code)
            setWireToError (display, code, s.replaced[static_cast<size_t> (code)]);

        s = {};
    }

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
