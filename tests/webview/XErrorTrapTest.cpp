// The X error trap on a real display: errors on JUCE's connection stay inside it, whichever
// request caused them, errors on any other connection still reach the process's handler, the
// errors come through again afterwards, and the events that its wait for the server read in
// still reach their windows.
#include "OnScreenSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor/webview/XErrorTrap.h"

// After the test framework, whose names Xlib's macros would clash with.
#include <X11/Xlib.h>

namespace
{
using onscreen::onMessageThread;
using onscreen::takeXErrors;
using webview::XErrorTrap;

class XErrorTrapOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        onMessageThread ([this]
        {
            display = onscreen::juceDisplay();
            goneWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
            XDestroyWindow (display, goneWindow);
        });
        takeXErrors();
    }

    void TearDown() override
    {
        EXPECT_THAT (takeXErrors(), testing::IsEmpty());
    }

    // A request that fails, as one on a crashed helper's window does.
    void requestOnGoneWindow() const
    {
        XMapWindow (display, goneWindow);
    }

    // The window manager's close request, as it sends it (WM_DELETE_WINDOW).
    void askToClose (::Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
    }

    ::Display* display = nullptr;
    ::Window goneWindow = 0;
};

struct ClosableWindow final : juce::Component
{
    void userTriedToCloseWindow() override { closeRequested = true; }

    bool closeRequested = false;
};
} // namespace

TEST_F (XErrorTrapOnScreen, KeepsTheErrorsOfItsScopeAndLetsErrorsThroughAgainAfterwards)
{
    onMessageThread ([this]
    {
        {
            const XErrorTrap trap;
            requestOnGoneWindow();
        }
        XSync (display, False);
    });
    EXPECT_THAT (takeXErrors(), testing::IsEmpty());

    onMessageThread ([this] { requestOnGoneWindow(); });
    EXPECT_THAT (takeXErrors(), testing::SizeIs (1));
}

// The error of a request made before the trap arrives with the trap's own wait for the server.
TEST_F (XErrorTrapOnScreen, KeepsAnErrorArrivingInsideItWhicheverRequestCausedIt)
{
    onMessageThread ([this]
    {
        requestOnGoneWindow();
        const XErrorTrap trap;
    });
    EXPECT_THAT (takeXErrors(), testing::IsEmpty());
}

// The host's own connection: its errors are the host's business, trap or no trap.
TEST_F (XErrorTrapOnScreen, AnErrorOnAnotherConnectionStillReachesTheHandler)
{
    auto* hostDisplay = XOpenDisplay (nullptr);
    ASSERT_NE (hostDisplay, nullptr);

    onMessageThread ([this, hostDisplay]
    {
        const XErrorTrap trap;
        XMapWindow (hostDisplay, goneWindow);
        XSync (hostDisplay, False);
    });
    EXPECT_THAT (takeXErrors(), testing::SizeIs (1));
    XCloseDisplay (hostDisplay);
}

TEST_F (XErrorTrapOnScreen, NestedTrapsKeepTrappingUntilTheOutermostEnds)
{
    onMessageThread ([this]
    {
        const XErrorTrap outer;
        {
            const XErrorTrap inner;
            requestOnGoneWindow();
        }
        requestOnGoneWindow();
    });
    EXPECT_THAT (takeXErrors(), testing::IsEmpty());

    onMessageThread ([this] { requestOnGoneWindow(); });
    EXPECT_THAT (takeXErrors(), testing::SizeIs (1));
}

// The request reaches the server before the trap's sync, so the sync reads it in: Xlib files
// it in its queue, which JUCE only looks at when the socket has new data. The window is
// never shown, so nothing else arrives that would make JUCE look.
TEST_F (XErrorTrapOnScreen, AnEventReadInByItsSyncStillReachesItsWindow)
{
    std::unique_ptr<ClosableWindow> window;

    onMessageThread ([this, &window]
    {
        window = std::make_unique<ClosableWindow>();
        window->addToDesktop (0);
        const XErrorTrap trap;
        askToClose (reinterpret_cast<::Window> (window->getWindowHandle()));
    });

    EXPECT_TRUE (onscreen::eventually ([&window] { return window->closeRequested; }));
    onMessageThread ([&window] { window = nullptr; });
}
