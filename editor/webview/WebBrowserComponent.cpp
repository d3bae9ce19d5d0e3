/*
 * A component that fronts a WebEngine. Impl picks the engine, using a test factory if one is set
 * and the platform's engine otherwise, and answers the engine's resource requests through the
 * options' provider. Impl also turns the page's invoke events into calls of the registered native
 * functions, and their completions go back to the page as complete events. The component forwards
 * URL loads, scripts and its bounds to the engine. It paints its background, with the reason text
 * whenever the page cannot be shown.
 */
#include "WebBrowserComponent.h"

#include "WireMessage.h"

#include <algorithm>

#if defined(__linux__)
 #include "LinuxWebEngine.h"
#endif

namespace webview
{
namespace
{
const juce::Colour kBackground (0xff101010);
const juce::Colour kMessageColour (0xffc8c8c8);
constexpr const char* kInvokeEvent = "__juce__invoke";
constexpr const char* kCompleteEvent = "__juce__complete";

// Outside Linux there is no engine, which Impl reports as the unavailable reason.
std::unique_ptr<WebEngine> makePlatformEngine()
{
   #if defined(__linux__)
    return std::make_unique<LinuxWebEngine> (LinuxWebEngine::installedHelper());
   #else
    return nullptr;
   #endif
}

// The factory is read only when an Impl is built, so setting it affects only components created
// afterwards.
WebBrowserComponent::EngineFactory& engineFactory()
{
    static WebBrowserComponent::EngineFactory factory;
    return factory;
}
} // namespace

struct WebBrowserComponent::Impl final : public WebEngine::Host
{
    Impl (WebBrowserComponent& ownerIn, const Options& optionsIn)
        : owner (ownerIn),
          options (optionsIn),
          engine (engineFactory() != nullptr ? engineFactory()() : makePlatformEngine())
    {
        if (engine == nullptr)
            unavailableReason = "This platform has no web engine for the page.";
    }

    std::optional<Resource> resourceRequested (const juce::String& url) override
    {
        const auto& provider = options.getResourceProvider();
        return provider != nullptr ? provider (url) : std::nullopt;
    }

    void eventEmitted (const juce::String& eventId, const juce::var& payload) override
    {
        // Only invoke events are handled; other events from the page are dropped, and so are all
        // events while native integration is off.
        if (options.isNativeIntegrationEnabled() && eventId == kInvokeEvent)
            invoke (payload);
    }

    void engineUnavailable (const juce::String& reason) override
    {
        unavailableReason = reason;
        owner.repaint();
    }

    // Calls the native function the page named; calls of unknown names are dropped.
    void invoke (const juce::var& call)
    {
        // find_if takes the first function registered under the name, so a later duplicate is
        // never called.
        const auto name = call["name"].toString();
        const auto& functions = options.getNativeFunctions();
        const auto found = std::find_if (functions.begin(), functions.end(),
                                         [&name] (const auto& entry) { return entry.first.toString() == name; });

        if (found == functions.end())
            return;

        // A call with no params array passes an empty array.
        const auto* params = call["params"].getArray();
        found->second (params != nullptr ? *params : juce::Array<juce::var>(), completionFor (call["resultId"]));
    }

    // The completion answers the page's promise; it is safe to call after the component is
    // gone and from any thread.
    NativeFunctionCompletion completionFor (const juce::var& resultId)
    {
        // The completion holds only a SafePointer and the id; called after the component is
        // deleted, it finds no component and does nothing.
        return [safeOwner = juce::Component::SafePointer<WebBrowserComponent> (&owner), resultId] (juce::var result)
        {
            auto complete = [safeOwner, resultId, result]
            {
                if (auto* component = safeOwner.getComponent())
                    component->impl->emitCompletion (resultId, result);
            };

            // Off the message thread the emit is posted, so the engine is used only on the message
            // thread.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                complete();
            else
                juce::MessageManager::callAsync (complete);
        };
    }

    void emitCompletion (const juce::var& resultId, const juce::var& result)
    {
        // The payload pairs the page's resultId, as promiseId, with the result, and the var takes
        // ownership of the object.
        auto payload = std::make_unique<juce::DynamicObject>();
        payload->setProperty ("promiseId", resultId);
        payload->setProperty ("result", result);
        // engine is set here: completions come from invoke, which only the engine's events reach.
        engine->emitEventToPage (kCompleteEvent, juce::var (payload.release()));
    }

    WebBrowserComponent& owner;
    Options options;
    std::unique_ptr<WebEngine> engine;   // empty when the platform has none
    juce::String unavailableReason;      // painted when the page cannot be shown
};

WebBrowserComponent::WebBrowserComponent (const Options& options)
    : impl (std::make_unique<Impl> (*this, options))
{
    // The component is opaque because paint fills the whole area.
    setOpaque (true);

    // Impl is the host that the engine calls back into, and it lives exactly as long as the
    // component.
    if (impl->engine != nullptr)
        impl->engine->start (*impl, *this);
}

// The destructor is defined here, where Impl is complete, so the unique_ptr can delete it along
// with its engine.
WebBrowserComponent::~WebBrowserComponent() = default;

// The headers and post data are ignored; only the URL reaches the engine.
void WebBrowserComponent::goToURL (const juce::String& url, const juce::StringArray*, const juce::MemoryBlock*)
{
    if (impl->engine != nullptr)
        impl->engine->goToURL (url);
}

void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    // Without an engine, the callback fails asynchronously with the same reason that paint shows.
    if (impl->engine != nullptr)
        impl->engine->evaluate (script, std::move (callback));
    else if (callback != nullptr)
        juce::MessageManager::callAsync ([callback, reason = impl->unavailableReason]
                                         { callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown, reason })); });
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return wire::kRootUrl;
}

// An empty factory brings back the platform engine for components built afterwards.
void WebBrowserComponent::setEngineFactoryForTesting (EngineFactory factory)
{
    engineFactory() = std::move (factory);
}

void WebBrowserComponent::resized()
{
    // The engine gets the whole component, in the component's own coordinates.
    if (impl->engine != nullptr)
        impl->engine->setBounds (getLocalBounds());
}

void WebBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (kBackground);

    if (impl->unavailableReason.isEmpty())
        return;

    g.setColour (kMessageColour);
    g.setFont (15.0f);
    // The reason is drawn in up to four lines, shrunk to fit the area inset by 24 pixels on each
    // side.
    g.drawFittedText (impl->unavailableReason, getLocalBounds().reduced (24), juce::Justification::centred, 4);
}
} // namespace webview
