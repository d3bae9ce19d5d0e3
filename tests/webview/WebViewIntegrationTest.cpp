// The web view on a real (virtual) display: WebKitGTK in the helper, embedded in a JUCE
// window, serving a page from a provider and talking through the bridge.
#include "OnScreenSupport.h"

#include "editor/webview/LinuxWebEngine.h"
#include "editor/webview/WebBrowserComponent.h"

#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{
using webview::WebBrowserComponent;
using namespace onscreen;

// The window sits at the screen's origin, so its centre is screen pixel (200, 150).
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 300;

// Red until the native function add, called with 40 and 2 under id 7, completes with 42; then the
// body turns green, so green on screen proves the whole round trip through the bridge.
const char* const kPage = R"(<!DOCTYPE html>
<html><head><style>html, body { margin: 0; height: 100%; background: #ff0000; }</style></head>
<body><script>
  window.__JUCE__.backend.addEventListener('__juce__complete', function (e) {
    if (e.promiseId === 7 && e.result === 42) document.body.style.background = '#00ff00';
  });
  window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'add', params: [40, 2], resultId: 7 });
</script></body></html>)";

// The screen as the X server shows it, helper's window included.
juce::Image screenshot()
{
    // createTempFile only names the file; if import cannot start or write it, loading gives an
    // invalid image.
    const auto file = juce::File::createTempFile (".png");
    juce::ChildProcess import;

    // ImageMagick's import grabs the whole root window, helper's window included, waiting at most
    // 10 seconds.
    if (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        import.waitForProcessToFinish (10000);

    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}

bool screenCentreIs (juce::Colour expected)
{
    const auto image = screenshot();
    // An invalid image counts as a mismatch; the alpha is forced to 1 so only the colour is
    // compared.
    return image.isValid() && image.getPixelAt (kWindowWidth / 2, kWindowHeight / 2).withAlpha (1.0f) == expected;
}

bool screenEventuallyShows (juce::Colour expected)
{
    // One screenshot every 250 ms, so at most 120 within kPatienceMilliseconds.
    for (int waited = 0; waited < kPatienceMilliseconds; waited += 250)
    {
        if (screenCentreIs (expected))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }

    return false;
}

class WebViewOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        // WebKit must keep everything in memory: any file under this home is a failure.
        useDisposableHome (home);
    }

    void TearDown() override
    {
        // The browser is reset before its window, on the message thread where they were made.
        onMessageThread ([this] { browser.reset(); window.reset(); });
        // Clears any factory a test installed, so a missing helper does not carry into the next
        // test.
        WebBrowserComponent::setEngineFactoryForTesting (nullptr);
        home.deleteRecursively();
        // Taken after the views are gone, so errors from tearing them down count too.
        EXPECT_THAT (takeXErrors(), testing::IsEmpty());
    }

    WebBrowserComponent::Options options()
    {
        return WebBrowserComponent::Options()
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withResourceProvider ([this] (const juce::String& url) { return serve (url); })
            .withNativeFunction ("add", [this] (const juce::Array<juce::var>& params, WebBrowserComponent::NativeFunctionCompletion done)
                                 {
                                     // The page calls add once per load, so the count tells how
                                     // many times it has loaded.
                                     ++addCalls;
                                     lastParams = params;
                                     // 40 + 2 = 42, the result the page's listener waits for.
                                     done (static_cast<int> (params[0]) + static_cast<int> (params[1]));
                                 });
    }

    std::optional<WebBrowserComponent::Resource> serve (const juce::String& url)
    {
        requestedUrls.add (url);

        // Only the root serves the page; requestedUrls keeps every other URL asked for, which lets
        // a test check that the page asked for nothing else.
        if (url != WebBrowserComponent::getResourceProviderRoot())
            return std::nullopt;

        const auto* bytes = reinterpret_cast<const std::byte*> (kPage);
        // The page's bytes without the terminating zero.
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
            // The navigation is requested once the browser is on the desktop.
            browser->goToURL (WebBrowserComponent::getResourceProviderRoot());
        });
    }

    juce::var evaluate (const juce::String& script, std::optional<WebBrowserComponent::EvaluationResult::Error>* error = nullptr)
    {
        const auto answer = onscreen::evaluate (*browser, script);
        // Records a failure if no answer came, but still returns the void value.
        EXPECT_TRUE (answer.arrived);

        if (error != nullptr)
            *error = answer.error;

        return answer.value;
    }

    int helperProcess() const
    {
        const auto helpers = childProcesses (::getpid(), "sorvex-webview");
        // -1 for no helper or for more than one, so asserting a positive pid also proves there is
        // exactly one.
        return helpers.size() == 1 ? helpers.front() : -1;
    }

    // A path that does not exist yet; TearDown deletes whatever appears under it.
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

    // The call arrives asynchronously, so its arguments are read only after it has happened.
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
    // The style colour comes back in rgb() form.
    EXPECT_EQ (evaluate ("document.body.style.background"), juce::var ("rgb(0, 255, 0)"));

    const auto object = evaluate ("({ list: [1, 'x'] })");
    ASSERT_TRUE (object["list"].isArray());
    EXPECT_EQ (object["list"][1], juce::var ("x"));

    std::optional<WebBrowserComponent::EvaluationResult::Error> error;
    // undefined becomes a void var and is no error.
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

    // A second call shows that the restarted helper has loaded the page again and its bridge
    // works.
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

    // Checked without waiting: resetting the browser must already have ended the helper.
    EXPECT_FALSE (processRuns (helper));
    for (const auto pid : webProcesses)
        EXPECT_TRUE (eventually ([pid] { return ! processRuns (pid); })) << pid;

    juce::StringArray written;
    // Searched recursively; any file or folder here fails the test.
    for (const auto& file : home.findChildFiles (juce::File::findFilesAndDirectories, true))
        written.add (file.getFullPathName());
    EXPECT_TRUE (written.isEmpty()) << written.joinIntoString (", ");
}

TEST_F (WebViewOnScreen, AMissingHelperLeavesAMessageInsteadOfThePage)
{
    WebBrowserComponent::setEngineFactoryForTesting ([]
    {
        // No helper exists at this path, so the engine cannot start one.
        return std::make_unique<webview::LinuxWebEngine> (juce::File ("/nonexistent/sorvex-webview-host"));
    });
    openWindow();

    // The helper is looked for once the window is on screen.
    EXPECT_TRUE (eventually ([this]
    {
        // A snapshot of the JUCE component itself, since no helper window covers it.
        const auto image = browser->createComponentSnapshot (browser->getLocalBounds());
        int brightPixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                brightPixels += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        // A single pixel brighter than 0.5 counts as a drawn message.
        return brightPixels > 0;
    }));

    std::optional<WebBrowserComponent::EvaluationResult::Error> error;
    // Evaluating with no helper must report an error.
    evaluate ("1", &error);
    EXPECT_TRUE (error.has_value());
    // -1 here means no helper child was started.
    EXPECT_EQ (helperProcess(), -1);
}
