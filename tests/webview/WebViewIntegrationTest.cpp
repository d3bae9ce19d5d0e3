// The web view on a real (virtual) display: WebKitGTK in the helper, embedded in a JUCE
// window, serving a page from a provider and talking through the bridge.
#include "XvfbDisplay.h"

#include "editor/webview/LinuxWebEngine.h"
#include "editor/webview/WebBrowserComponent.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
using webview::WebBrowserComponent;

constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 300;
// Only a bound on how long a broken build may hang a test; passing tests take far less.
constexpr int kPatienceMilliseconds = 30000;

const char* const kPage = R"(<!DOCTYPE html>
<html><head><style>html, body { margin: 0; height: 100%; background: #ff0000; }</style></head>
<body><script>
  window.__JUCE__.backend.addEventListener('__juce__complete', function (e) {
    if (e.promiseId === 7 && e.result === 42) document.body.style.background = '#00ff00';
  });
  window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'add', params: [40, 2], resultId: 7 });
</script></body></html>)";

// Runs f on the message thread and waits for it.
void onMessageThread (const std::function<void()>& f)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { f(); done.signal(); });
    done.wait();
}

// Polls a condition, checked on the message thread, until it holds or patience runs out.
bool eventually (const std::function<bool()>& condition)
{
    for (int waited = 0; waited < kPatienceMilliseconds; waited += 100)
    {
        bool holds = false;
        onMessageThread ([&] { holds = condition(); });

        if (holds)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return false;
}

// The screen as the X server shows it, helper's window included.
juce::Image screenshot()
{
    const auto file = juce::File::createTempFile (".png");
    juce::ChildProcess import;

    if (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        import.waitForProcessToFinish (10000);

    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}

bool screenCentreIs (juce::Colour expected)
{
    const auto image = screenshot();
    return image.isValid() && image.getPixelAt (kWindowWidth / 2, kWindowHeight / 2).withAlpha (1.0f) == expected;
}

bool screenEventuallyShows (juce::Colour expected)
{
    for (int waited = 0; waited < kPatienceMilliseconds; waited += 250)
    {
        if (screenCentreIs (expected))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }

    return false;
}

// Processes started by this test process whose name begins with prefix.
std::vector<int> childProcesses (int parent, const juce::String& prefix)
{
    std::vector<int> found;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        if (fields.size() > 2 && fields[2].getIntValue() == parent && name.startsWith (prefix))
            found.push_back (entry.getFileName().getIntValue());
    }

    return found;
}

bool processExists (int pid)
{
    return juce::File ("/proc/" + juce::String (pid)).isDirectory();
}

class WebViewOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        // WebKit must keep everything in memory: any file under this home is a failure.
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        for (const auto* variable : { "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME" })
            ::unsetenv (variable);
        // JUCE itself runs gsettings for the desktop theme, which leaves dconf's file in
        // the home; that is the host's side, not the web view's.
        ::setenv ("GSETTINGS_BACKEND", "memory", 1);
    }

    void TearDown() override
    {
        onMessageThread ([this] { browser.reset(); window.reset(); });
        WebBrowserComponent::setEngineFactoryForTesting (nullptr);
        home.deleteRecursively();
    }

    WebBrowserComponent::Options options()
    {
        return WebBrowserComponent::Options()
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withResourceProvider ([this] (const juce::String& url) { return serve (url); })
            .withNativeFunction ("add", [this] (const juce::Array<juce::var>& params, WebBrowserComponent::NativeFunctionCompletion done)
                                 {
                                     ++addCalls;
                                     lastParams = params;
                                     done (static_cast<int> (params[0]) + static_cast<int> (params[1]));
                                 });
    }

    std::optional<WebBrowserComponent::Resource> serve (const juce::String& url)
    {
        requestedUrls.add (url);

        if (url != WebBrowserComponent::getResourceProviderRoot())
            return std::nullopt;

        const auto* bytes = reinterpret_cast<const std::byte*> (kPage);
        return WebBrowserComponent::Resource { { bytes, bytes + std::strlen (kPage) }, "text/html" };
    }

    void openWindow()
    {
        onMessageThread ([this]
        {
            window = std::make_unique<juce::Component>();
            browser = std::make_unique<WebBrowserComponent> (options());
            window->addAndMakeVisible (*browser);
            window->setBounds (0, 0, kWindowWidth, kWindowHeight);
            browser->setBounds (window->getLocalBounds());
            window->addToDesktop (0);
            window->setVisible (true);
            browser->goToURL (WebBrowserComponent::getResourceProviderRoot());
        });
    }

    juce::var evaluate (const juce::String& script, std::optional<WebBrowserComponent::EvaluationResult::Error>* error = nullptr)
    {
        juce::var value;
        bool finished = false;
        onMessageThread ([&]
        {
            browser->evaluateJavascript (script, [&] (WebBrowserComponent::EvaluationResult result)
            {
                if (result.getResult() != nullptr)
                    value = *result.getResult();
                if (error != nullptr && result.getError() != nullptr)
                    *error = *result.getError();
                finished = true;
            });
        });
        EXPECT_TRUE (eventually ([&] { return finished; }));
        return value;
    }

    int helperProcess() const
    {
        const auto helpers = childProcesses (::getpid(), "sorvex-webview");
        return helpers.size() == 1 ? helpers.front() : -1;
    }

    const juce::File home = juce::File::createTempFile ("home").getNonexistentSibling();
    std::unique_ptr<juce::Component> window;       // the declaration order makes the browser
    std::unique_ptr<WebBrowserComponent> browser;  // go before its window
    int addCalls = 0;
    juce::Array<juce::var> lastParams;
    juce::StringArray requestedUrls;
};
} // namespace

TEST_F (WebViewOnScreen, PageInvokesANativeFunctionAndSeesItsCompletion)
{
    openWindow();

    ASSERT_TRUE (eventually ([this] { return addCalls == 1; }));
    onMessageThread ([this] { EXPECT_EQ (lastParams, (juce::Array<juce::var> { 40, 2 })); });
    EXPECT_TRUE (screenEventuallyShows (juce::Colour (0xff00ff00)));
    onMessageThread ([this] { EXPECT_EQ (requestedUrls, juce::StringArray { WebBrowserComponent::getResourceProviderRoot() }); });
}

TEST_F (WebViewOnScreen, NativeCodeEvaluatesScriptsInThePage)
{
    openWindow();
    ASSERT_TRUE (eventually ([this] { return addCalls == 1; }));

    EXPECT_EQ (static_cast<int> (evaluate ("6 * 7")), 42);
    EXPECT_EQ (evaluate ("document.body.style.background"), juce::var ("rgb(0, 255, 0)"));

    const auto object = evaluate ("({ list: [1, 'x'] })");
    ASSERT_TRUE (object["list"].isArray());
    EXPECT_EQ (object["list"][1], juce::var ("x"));

    std::optional<WebBrowserComponent::EvaluationResult::Error> error;
    EXPECT_TRUE (evaluate ("undefined", &error).isVoid());
    EXPECT_FALSE (error.has_value());

    evaluate ("throw new Error('boom')", &error);
    ASSERT_TRUE (error.has_value());
    EXPECT_EQ (error->type, WebBrowserComponent::EvaluationResult::Error::Type::javascriptException);
}

TEST_F (WebViewOnScreen, AKilledHelperIsRestartedWithThePageAndBridge)
{
    openWindow();
    ASSERT_TRUE (eventually ([this] { return addCalls == 1; }));
    ASSERT_TRUE (screenEventuallyShows (juce::Colour (0xff00ff00)));

    const auto first = helperProcess();
    ASSERT_GT (first, 0);
    ::kill (first, SIGKILL);

    ASSERT_TRUE (eventually ([this] { return addCalls == 2; }));
    EXPECT_TRUE (screenEventuallyShows (juce::Colour (0xff00ff00)));
    EXPECT_EQ (static_cast<int> (evaluate ("6 * 7")), 42);

    const auto second = helperProcess();
    EXPECT_GT (second, 0);
    EXPECT_NE (second, first);
}

TEST_F (WebViewOnScreen, ClosingEndsTheHelperAndItsWebProcesses)
{
    openWindow();
    ASSERT_TRUE (eventually ([this] { return addCalls == 1; }));
    const auto helper = helperProcess();
    ASSERT_GT (helper, 0);
    const auto webProcesses = childProcesses (helper, "WebKit");
    EXPECT_FALSE (webProcesses.empty());

    onMessageThread ([this] { browser.reset(); });

    EXPECT_FALSE (processExists (helper));
    for (const auto pid : webProcesses)
        EXPECT_TRUE (eventually ([pid] { return ! processExists (pid); })) << pid;

    juce::StringArray written;
    for (const auto& file : home.findChildFiles (juce::File::findFilesAndDirectories, true))
        written.add (file.getFullPathName());
    EXPECT_TRUE (written.isEmpty()) << written.joinIntoString (", ");
}

TEST_F (WebViewOnScreen, AMissingHelperLeavesAMessageInsteadOfThePage)
{
    WebBrowserComponent::setEngineFactoryForTesting ([]
    {
        return std::make_unique<webview::LinuxWebEngine> (juce::File ("/nonexistent/sorvex-webview-host"));
    });
    openWindow();

    std::optional<WebBrowserComponent::EvaluationResult::Error> error;
    evaluate ("1", &error);
    EXPECT_TRUE (error.has_value());

    int brightPixels = 0;
    onMessageThread ([&]
    {
        const auto image = browser->createComponentSnapshot (browser->getLocalBounds());
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                brightPixels += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    });
    EXPECT_GT (brightPixels, 0);
    EXPECT_EQ (helperProcess(), -1);
}

// The tests run on their own thread while this one runs JUCE's message loop, so that the
// helper's callbacks arrive as they would in a host.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    XvfbDisplay display;

    if (! display.isRunning())
        return 1;

    // JUCE leaves X errors to the host application, and this runner is the host. Xlib's
    // default handler exits on the first error, such as a window-manager property that a
    // bare X server does not define.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;
    std::thread tests ([&result]
    {
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    return result;
}
