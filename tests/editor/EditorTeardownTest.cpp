// The editor's life as a host drives it: embedded into a window of the host's own X
// connection, opened and closed again and again, closed while its page loads, while a script
// runs and around a killed helper, hidden and shown. A GTK host ends the whole process on
// any X error, so every recorded error fails the test that caused it, and no helper or web
// process may outlive the editor.
#include "editor/PluginEditor.h"
#include "webview/OnScreenSupport.h"
#include "webview/XvfbDisplay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

namespace
{
using namespace onscreen;

constexpr int kHostWidth = 800;
constexpr int kHostHeight = 700;
constexpr int kOpenCloseRounds = 20;
constexpr int kFocusedCycles = 50;
constexpr int kClicksBeforeGivingUp = 5;
constexpr int kFocusLooksPerClick = 5; // every 100 ms
// How long a host that has hidden the editor's window may keep the editor before deleting it.
constexpr auto kHiddenBeforeDeleted = std::chrono::milliseconds (300);
// Far longer than starting a helper takes, which happens at once when it happens.
constexpr auto kLongEnoughForAHelperToStart = std::chrono::seconds (1);

// A top-level window made on a connection of its own, as a host's toolkit makes the window
// it puts a plug-in's editor into: the window manager frames it and gives it the focus when
// it is shown, and destroys the frame again when the host hides it. Used on the message
// thread only.
class HostWindow
{
public:
    HostWindow()
        : display (XOpenDisplay (nullptr)),
          window (XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, kHostWidth, kHostHeight, 0, 0, 0))
    {
        show();
    }

    ~HostWindow()
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // Mapped (from minimised too) and presented, as GTK presents a window, once framed.
    void show()
    {
        XMapWindow (display, window);
        XSync (display, False);
        waitUntil ([this] { return isFramedByWindowManager (display, window); });
        activate();
        waitUntil ([this] { return activeWindow() == window; });
    }

    // Withdrawn as GTK hides a window: the window manager lets it go and destroys its frame.
    void hide()
    {
        XWithdrawWindow (display, window, DefaultScreen (display));
        XSync (display, False);
    }

    void minimise() { XIconifyWindow (display, window, DefaultScreen (display)); XSync (display, False); }

    // A click of the first button at a point of the window, made through XTest as a user's.
    void clickAt (juce::Point<int> point)
    {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), point.x, point.y, &x, &y, &child);
        XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
    }

    void* handle() const { return reinterpret_cast<void*> (window); }

private:
    // What a host asks for when it presents a window (_NET_ACTIVE_WINDOW, from a pager so
    // that no focus-stealing rule applies).
    void activate()
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, DefaultRootWindow (display), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync (display, False);
    }

    // The window the window manager reports active: read off the root window, which never vanishes.
    ::Window activeWindow() const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_ACTIVE_WINDOW", False),
                            0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data);
        const auto active = count == 1 ? *reinterpret_cast<::Window*> (data) : ::Window (0);
        XFree (data);
        return active;
    }

    // The window manager is another process: its answers are waited for, not assumed.
    template <typename Condition>
    static void waitUntil (Condition condition)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (kPatienceMilliseconds);

        while (! condition() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ::Display* display;
    ::Window window;
};

class EditorInAHost : public testing::Test
{
protected:
    void SetUp() override
    {
        onscreen::useDisposableHome (home);

        onMessageThread ([this]
        {
            processor = std::make_unique<SorvexProcessor>();
            host = std::make_unique<HostWindow>();
        });
    }

    void TearDown() override
    {
        closeEditor();
        onMessageThread ([this] { host.reset(); processor.reset(); });
        home.deleteRecursively();

        EXPECT_THAT (takeXErrors(), testing::IsEmpty());
        EXPECT_THAT (childProcesses (::getpid(), "sorvex-webview"), testing::IsEmpty());

        for (const auto pid : seenProcesses)
            EXPECT_TRUE (eventually ([pid] { return ! processRuns (pid); })) << "process " << pid << " outlived the editor";
    }

    // What the VST3 wrapper does when the host asks for a view: the editor is made.
    void createEditor()
    {
        onMessageThread ([this] { editor.reset (processor->createEditorIfNeeded()); });
    }

    // What the wrapper does when the host attaches the view to its window: the editor goes
    // into a component of the wrapper's, which goes onto the host's window.
    void attachEditor()
    {
        onMessageThread ([this]
        {
            wrapper = std::make_unique<juce::Component>();
            wrapper->setSize (editor->getWidth(), editor->getHeight());
            wrapper->addAndMakeVisible (*editor);
            wrapper->setVisible (true);
            wrapper->addToDesktop (0, host->handle());
        });
    }

    void openEditor()
    {
        createEditor();
        attachEditor();
    }

    // What the wrapper does when the host lets the editor go: the editor is deleted while
    // the wrapper's window still stands, then the wrapper and its window.
    void closeEditor()
    {
        onMessageThread ([this]
        {
            editor.reset();
            wrapper.reset();
        });
    }

    webview::WebBrowserComponent& view()
    {
        return *dynamic_cast<webview::WebBrowserComponent*> (editor->getChildComponent (0));
    }

    juce::var pageAnswer (const juce::String& script)
    {
        return evaluate (view(), script).value;
    }

    bool pageEventuallyAnswers (const juce::String& script, const juce::var& expected)
    {
        return eventuallyAnswers (view(), script, expected);
    }

    bool pageEventuallyLoads()
    {
        return pageEventuallyAnswers ("document.getElementById('preset-name') !== null", true);
    }

    // A click into the middle of the page once it is drawn, as a user's on a knob: the
    // keyboard focus goes into the page, in the helper's window. After a restore the page
    // does not always take the focus at the first click (JUCE's XEmbed focus handling); a
    // user clicks again.
    bool clickIntoThePage()
    {
        if (! pageEventuallyAnswers ("document.visibilityState", "visible"))
            return false;

        for (int click = 0; click < kClicksBeforeGivingUp; ++click)
        {
            onMessageThread ([this] { host->clickAt (editor->getLocalBounds().getCentre()); });

            for (int look = 0; look < kFocusLooksPerClick; ++look)
            {
                if (pageAnswer ("document.hasFocus()") == juce::var (true))
                    return true;

                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
        }

        return false;
    }

    // The running helper, noted with its web processes so that TearDown can see them gone.
    int helper()
    {
        const auto helpers = childProcesses (::getpid(), "sorvex-webview");

        if (helpers.size() != 1)
            return -1;

        seenProcesses.insert (helpers.front());

        for (const auto pid : childProcesses (helpers.front(), "WebKit"))
            seenProcesses.insert (pid);

        return helpers.front();
    }

    bool helperEventuallyRuns()
    {
        return eventually ([this] { return helper() > 0; });
    }

    const juce::File home = juce::File::createTempFile ("home").getNonexistentSibling();
    std::unique_ptr<SorvexProcessor> processor;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<juce::Component> wrapper;      // declared before the editor, deleted after it
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::set<int> seenProcesses;
};
} // namespace

TEST_F (EditorInAHost, OpensAndClosesAgainAndAgain)
{
    for (int round = 0; round < kOpenCloseRounds; ++round)
    {
        SCOPED_TRACE (round);
        openEditor();

        // Every other round closes while the page is still on its way.
        if (round % 2 == 0)
            ASSERT_TRUE (helperEventuallyRuns());
        else
            ASSERT_TRUE (pageEventuallyLoads());

        closeEditor();
        EXPECT_THAT (childProcesses (::getpid(), "sorvex-webview"), testing::IsEmpty());
        EXPECT_THAT (takeXErrors(), testing::IsEmpty());
    }
}

TEST_F (EditorInAHost, ClosesAtOnceAfterOpening)
{
    openEditor();
    closeEditor();
}

TEST_F (EditorInAHost, ClosesWhileAScriptRuns)
{
    openEditor();
    ASSERT_TRUE (pageEventuallyLoads());
    helper();

    auto answered = std::make_shared<std::atomic<bool>> (false);
    onMessageThread ([this, answered]
    {
        view().evaluateJavascript ("const end = Date.now() + 2000; while (Date.now() < end) {} 1",
                                   [answered] (auto) { answered->store (true); });
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    closeEditor();
    EXPECT_FALSE (answered->load());
}

TEST_F (EditorInAHost, ClosesWhenTheKilledHelperHasNotBeenRestartedYet)
{
    openEditor();
    ASSERT_TRUE (pageEventuallyLoads());
    const auto killed = helper();
    ASSERT_GT (killed, 0);

    onMessageThread ([this, killed]
    {
        // Blocking the message thread keeps the news of the death queued: the editor closes
        // on a window the X server has already destroyed with its owner's connection.
        ::kill (killed, SIGKILL);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        editor.reset();
        wrapper.reset();
    });
}

TEST_F (EditorInAHost, ClosesWhenItsWindowWasTakenAwayFirst)
{
    openEditor();
    ASSERT_TRUE (pageEventuallyLoads());
    helper();

    // Other wrappers take the window off the screen before they delete the editor; the
    // windows inside it go down with it.
    onMessageThread ([this] { wrapper->removeFromDesktop(); });
    closeEditor();
}

TEST_F (EditorInAHost, ClosesAfterTheKilledHelperWasRestarted)
{
    openEditor();
    ASSERT_TRUE (pageEventuallyLoads());
    const auto killed = helper();
    ASSERT_GT (killed, 0);

    ::kill (killed, SIGKILL);
    ASSERT_TRUE (eventually ([this, killed] { const auto now = helper(); return now > 0 && now != killed; }));
    ASSERT_TRUE (pageEventuallyLoads());
    EXPECT_THAT (takeXErrors(), testing::IsEmpty());

    closeEditor();
}

TEST_F (EditorInAHost, AHiddenOrMinimisedHostWindowStopsThePageUntilShownAgain)
{
    struct Case { const char* name; void (HostWindow::*takeAway)(); };
    const Case cases[] = { { "hidden by the host", &HostWindow::hide },
                           { "minimised", &HostWindow::minimise } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openEditor();
        ASSERT_TRUE (pageEventuallyLoads());
        helper();
        ASSERT_TRUE (pageEventuallyAnswers ("document.visibilityState", "visible"));

        // A frame counter of our own, driven the way the backdrop's loop is.
        pageAnswer ("window.framesSeen = 0; (function count() { ++window.framesSeen; requestAnimationFrame (count); })(); 0");
        const auto framesDrawn = [this] { return static_cast<int> (pageAnswer ("window.framesSeen")); };

        onMessageThread ([this, &c] { ((*host).*c.takeAway)(); });
        ASSERT_TRUE (pageEventuallyAnswers ("document.visibilityState", "hidden"));
        const auto framesWhenHidden = framesDrawn();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        EXPECT_EQ (framesDrawn(), framesWhenHidden);

        onMessageThread ([this] { host->show(); });
        ASSERT_TRUE (pageEventuallyAnswers ("document.visibilityState", "visible"));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (kPatienceMilliseconds);
        while (framesDrawn() <= framesWhenHidden + 10 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_GT (framesDrawn(), framesWhenHidden + 10);

        // Hosts also close editors whose window they have only hidden.
        onMessageThread ([this, &c] { ((*host).*c.takeAway)(); });
        closeEditor();
        onMessageThread ([this] { host->show(); });
    }
}

// Hosts make editors only to ask about them (Ardour, whether there is one at all) and let
// them go unseen, or attach them to a window before they show it.
TEST_F (EditorInAHost, AnEditorStartsNoHelperUntilItIsOnScreen)
{
    createEditor();
    std::this_thread::sleep_for (kLongEnoughForAHelperToStart);
    EXPECT_THAT (childProcesses (::getpid(), "sorvex-webview"), testing::IsEmpty());

    onMessageThread ([this] { host->hide(); });
    attachEditor();
    std::this_thread::sleep_for (kLongEnoughForAHelperToStart);
    EXPECT_THAT (childProcesses (::getpid(), "sorvex-webview"), testing::IsEmpty());

    onMessageThread ([this] { host->show(); });
    EXPECT_TRUE (helperEventuallyRuns());
    EXPECT_TRUE (pageEventuallyLoads());
}

// What ends GTK hosts: the keyboard focus is in the page when the window manager takes the
// host's window away and destroys its frame, while JUCE looks up where the focus went. Each
// cycle hides and shows the focused editor, minimises and restores it, and then deletes it
// either while it is shown or a while after the host hid it.
TEST_F (EditorInAHost, TheWindowManagerTakesAwayTheFocusedWindowWithoutAnXError)
{
    const auto onHost = [this] (void (HostWindow::*action)()) { onMessageThread ([this, action] { ((*host).*action)(); }); };

    for (int cycle = 0; cycle < kFocusedCycles; ++cycle)
    {
        SCOPED_TRACE (cycle);
        openEditor();
        ASSERT_TRUE (pageEventuallyLoads());
        ASSERT_TRUE (clickIntoThePage());

        for (const auto takeAway : { &HostWindow::hide, &HostWindow::minimise })
        {
            onHost (takeAway);
            onHost (&HostWindow::show);
            ASSERT_TRUE (clickIntoThePage());
        }

        if (cycle % 2 == 0)
        {
            closeEditor();
        }
        else
        {
            onHost (&HostWindow::hide);
            std::this_thread::sleep_for (kHiddenBeforeDeleted);
            closeEditor();
            onHost (&HostWindow::show);
        }

        EXPECT_THAT (takeXErrors(), testing::IsEmpty());
    }
}
