/*
 * Tests WebBrowserComponent against a fake engine that SetUp installs through the testing factory
 * and TearDown removes. The fake records every URL, script, page event and bounds change in a
 * shared EngineLog, and keeps the Host pointer. Through that pointer the tests act as the page,
 * calling eventEmitted and resourceRequested directly. Native calls arrive as "__juce__invoke"
 * events carrying name, params and resultId, and answers go back as "__juce__complete" events
 * carrying promiseId and result.
 */
#include "editor/webview/WebBrowserComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using webview::WebBrowserComponent;

// What the fake engine saw; outlives the component so tests can look after destruction.
struct EngineLog
{
    // Filled in when the component starts the engine; the tests assert it is set right after
    // constructing the component.
    webview::WebEngine::Host* host = nullptr;
    std::vector<juce::String> urls;
    std::vector<juce::String> scripts;
    std::vector<std::pair<juce::String, juce::var>> eventsToPage;
    std::vector<juce::Rectangle<int>> bounds;
};

class FakeEngine final : public webview::WebEngine
{
public:
    explicit FakeEngine (std::shared_ptr<EngineLog> logIn) : log (std::move (logIn)) {}

    void start (Host& host, juce::Component&) override { log->host = &host; }
    void goToURL (const juce::String& url) override { log->urls.push_back (url); }
    void evaluate (const juce::String& script, WebBrowserComponent::EvaluationCallback done) override
    {
        log->scripts.push_back (script);
        if (done != nullptr)
            done (WebBrowserComponent::EvaluationResult (juce::var (static_cast<int> (log->scripts.size()))));
    }
    void emitEventToPage (const juce::String& eventId, const juce::var& payload) override { log->eventsToPage.emplace_back (eventId, payload); }
    void setBounds (juce::Rectangle<int> r) override { log->bounds.push_back (r); }

private:
    // Shared with the fixture, so the record survives the engine and the component being
    // destroyed.
    std::shared_ptr<EngineLog> log;
};

juce::var invokeCall (const juce::String& name, const juce::Array<juce::var>& params, int resultId)
{
    auto call = std::make_unique<juce::DynamicObject>();
    call->setProperty ("name", name);
    call->setProperty ("params", params);
    call->setProperty ("resultId", resultId);
    // Ownership of the object passes to the var, which holds it by reference count.
    return juce::var (call.release());
}

class WebBrowserComponentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda copies the shared_ptr, so every engine the component creates writes into this
        // fixture's log.
        WebBrowserComponent::setEngineFactoryForTesting ([l = log] { return std::make_unique<FakeEngine> (l); });
    }

    // Restores the default factory so the fake does not reach other tests.
    void TearDown() override { WebBrowserComponent::setEngineFactoryForTesting (nullptr); }

    // Options with two native functions: "add" completes at once with the sum of its
    // arguments, "later" keeps its completion for the test to call.
    WebBrowserComponent::Options options()
    {
        return WebBrowserComponent::Options()
            .withNativeIntegrationEnabled()
            .withNativeFunction ("add", [this] (const juce::Array<juce::var>& params, WebBrowserComponent::NativeFunctionCompletion done)
                                 {
                                     receivedParams.push_back (params);
                                     // Only the first two arguments are summed: {40, 2, "extra"}
                                     // gives 42, and the extra argument is still received.
                                     done (static_cast<int> (params[0]) + static_cast<int> (params[1]));
                                 })
            .withNativeFunction ("later", [this] (const juce::Array<juce::var>&, WebBrowserComponent::NativeFunctionCompletion done)
                                 { heldCompletion = std::move (done); });
    }

    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    std::vector<juce::Array<juce::var>> receivedParams;
    WebBrowserComponent::NativeFunctionCompletion heldCompletion;
};
} // namespace

TEST_F (WebBrowserComponentTest, InvokeCallsTheNamedFunctionAndCompletesWithItsResult)
{
    WebBrowserComponent browser (options());
    ASSERT_NE (log->host, nullptr);

    // The resultId 7 must come back as the promiseId of the completion event.
    log->host->eventEmitted ("__juce__invoke", invokeCall ("add", { 40, 2, "extra" }, 7));

    ASSERT_EQ (receivedParams.size(), 1u);
    EXPECT_EQ (receivedParams[0], (juce::Array<juce::var> { 40, 2, "extra" }));
    ASSERT_EQ (log->eventsToPage.size(), 1u);
    EXPECT_EQ (log->eventsToPage[0].first, "__juce__complete");
    EXPECT_EQ (static_cast<int> (log->eventsToPage[0].second["promiseId"]), 7);
    EXPECT_EQ (static_cast<int> (log->eventsToPage[0].second["result"]), 42);
}

TEST_F (WebBrowserComponentTest, CallsThatCannotBeServedAreDropped)
{
    struct Case { const char* eventId; const char* name; bool integration; };
    // Cases are an unknown function, the wrong event id, and integration switched off; none may
    // reach a function or answer the page.
    const Case cases[] = {
        { "__juce__invoke", "nosuchfunction", true },
        { "somethingElse",  "add",            true },
        { "__juce__invoke", "add",            false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.eventId) + " " + c.name);
        // The log is shared across cases, so it is cleared before each one.
        log->eventsToPage.clear();
        WebBrowserComponent browser (options().withNativeIntegrationEnabled (c.integration));
        log->host->eventEmitted (c.eventId, invokeCall (c.name, { 1, 2 }, 3));
        EXPECT_TRUE (log->eventsToPage.empty());
    }

    // Confirms that "add" was never called in any case.
    EXPECT_TRUE (receivedParams.empty());
}

TEST_F (WebBrowserComponentTest, ACompletionCalledAfterTheComponentIsGoneDoesNothing)
{
    {
        WebBrowserComponent browser (options());
        // "later" keeps its completion, and the browser is destroyed at the end of this block;
        // calling the completion afterwards must send nothing.
        log->host->eventEmitted ("__juce__invoke", invokeCall ("later", {}, 1));
    }

    ASSERT_NE (heldCompletion, nullptr);
    heldCompletion (juce::var (5));
    EXPECT_TRUE (log->eventsToPage.empty());
}

TEST_F (WebBrowserComponentTest, ForwardsNavigationScriptsResourcesAndBounds)
{
    std::vector<juce::String> requested;
    WebBrowserComponent browser (options().withResourceProvider ([&requested] (const juce::String& url)
    {
        requested.push_back (url);
        return std::optional<WebBrowserComponent::Resource> (WebBrowserComponent::Resource { { std::byte { 'x' } }, "text/plain" });
    }));

    browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
    EXPECT_EQ (log->urls, (std::vector<juce::String> { WebBrowserComponent::getResourceProviderRoot() }));

    // Acts as the page fetching a resource: the provider must receive the full URL and its result
    // must be handed back.
    const auto resource = log->host->resourceRequested ("sorvex://localhost/a.txt");
    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (resource->mimeType, "text/plain");
    EXPECT_EQ (requested, (std::vector<juce::String> { "sorvex://localhost/a.txt" }));

    juce::var result;
    browser.evaluateJavascript ("1 + 1", [&result] (WebBrowserComponent::EvaluationResult r) { result = *r.getResult(); });
    EXPECT_EQ (log->scripts, (std::vector<juce::String> { "1 + 1" }));
    // The result 1 is the fake engine's count of scripts.
    EXPECT_EQ (static_cast<int> (result), 1);

    browser.setBounds (0, 0, 300, 200);
    ASSERT_FALSE (log->bounds.empty());
    // The last rectangle forwarded to the engine must be the component's new bounds.
    EXPECT_EQ (log->bounds.back(), juce::Rectangle<int> (0, 0, 300, 200));
}

TEST_F (WebBrowserComponentTest, WithoutAProviderNoResourceIsServed)
{
    WebBrowserComponent browser (options());
    // options() sets no resource provider, so every request comes back empty.
    EXPECT_FALSE (log->host->resourceRequested ("sorvex://localhost/index.html").has_value());
}

TEST_F (WebBrowserComponentTest, TheRootIsACustomSchemeUrlEndingInASlash)
{
    const auto root = WebBrowserComponent::getResourceProviderRoot();
    EXPECT_TRUE (root.startsWith ("sorvex://"));
    EXPECT_TRUE (root.endsWith ("/"));
}
