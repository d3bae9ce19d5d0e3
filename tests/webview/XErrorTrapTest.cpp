// The X error trap on a real display: errors of requests made inside it stay there, every
// other error still reaches the process's handler, and the handler is back afterwards.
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

    ::Display* display = nullptr;
    ::Window goneWindow = 0;
};
} // namespace

TEST_F (XErrorTrapOnScreen, KeepsTheErrorsOfItsScopeAndPutsTheHandlerBack)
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

TEST_F (XErrorTrapOnScreen, AnErrorOfAnEarlierRequestStillReachesTheHandler)
{
    onMessageThread ([this]
    {
        requestOnGoneWindow();
        const XErrorTrap trap;
    });
    EXPECT_THAT (takeXErrors(), testing::SizeIs (1));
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
