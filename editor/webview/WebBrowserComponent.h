#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A web view with native integration, in the shape of JUCE 8's juce::WebBrowserComponent:
// options with native functions and a resource provider, script evaluation with a
// completion, and the page-side bridge (window.__JUCE__.backend, "__juce__invoke",
// "__juce__complete"). JUCE 7 lacks these, so the editor uses this class; on a JUCE 8
// build it is the one place to swap for the framework's own.
namespace webview
{
class WebEngine;

class WebBrowserComponent : public juce::Component
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& url)>;
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;

    class EvaluationResult
    {
    public:
        struct Error
        {
            enum class Type { unknown, javascriptException, unsupportedReturnType };
            Type type = Type::unknown;
            juce::String message;
        };

        explicit EvaluationResult (const juce::var& resultIn) : result (resultIn) {}
        explicit EvaluationResult (const Error& errorIn) : error (errorIn) {}

        const juce::var* getResult() const { return result.has_value() ? &*result : nullptr; }
        const Error* getError() const { return error.has_value() ? &*error : nullptr; }

    private:
        std::optional<juce::var> result;
        std::optional<Error> error;
    };

    using EvaluationCallback = std::function<void (EvaluationResult)>;

    class Options
    {
    public:
        enum class Backend { defaultBackend, ieBased, webview2 };

        // WebView2 settings; only the Windows engine reads them.
        class WinWebView2
        {
        public:
            WinWebView2 withUserDataFolder (const juce::File& folder) const       { auto o = *this; o.userDataFolder = folder; return o; }
            WinWebView2 withBackgroundColour (juce::Colour colour) const           { auto o = *this; o.backgroundColour = colour; return o; }
            juce::File getUserDataFolder() const                                   { return userDataFolder; }
            juce::Colour getBackgroundColour() const                               { return backgroundColour; }

        private:
            juce::File userDataFolder;
            juce::Colour backgroundColour = juce::Colours::white;
        };

        Options withBackend (Backend b) const                                      { auto o = *this; o.backend = b; return o; }
        Options withWinWebView2Options (const WinWebView2& w) const                { auto o = *this; o.winWebView2 = w; return o; }
        Options withNativeIntegrationEnabled (bool enabled = true) const           { auto o = *this; o.nativeIntegration = enabled; return o; }
        Options withKeepPageLoadedWhenBrowserIsHidden() const                      { auto o = *this; o.keepPageLoadedWhenHidden = true; return o; }
        Options withResourceProvider (ResourceProvider provider,
                                      std::optional<juce::String> allowedOrigin = std::nullopt) const
        {
            auto o = *this;
            o.resourceProvider = std::move (provider);
            o.allowedOrigin = std::move (allowedOrigin);
            return o;
        }
        Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const
        {
            auto o = *this;
            o.nativeFunctions.emplace_back (name, std::move (function));
            return o;
        }

        Backend getBackend() const                                                 { return backend; }
        const WinWebView2& getWinWebView2Options() const                           { return winWebView2; }
        bool isNativeIntegrationEnabled() const                                    { return nativeIntegration; }
        bool keepsPageLoadedWhenHidden() const                                     { return keepPageLoadedWhenHidden; }
        const ResourceProvider& getResourceProvider() const                        { return resourceProvider; }
        const std::optional<juce::String>& getAllowedOrigin() const                { return allowedOrigin; }
        const std::vector<std::pair<juce::Identifier, NativeFunction>>& getNativeFunctions() const { return nativeFunctions; }

    private:
        Backend backend = Backend::defaultBackend;
        WinWebView2 winWebView2;
        bool nativeIntegration = false;
        bool keepPageLoadedWhenHidden = false;
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        std::vector<std::pair<juce::Identifier, NativeFunction>> nativeFunctions;
    };

    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    void goToURL (const juce::String& url,
                  const juce::StringArray* headers = nullptr,
                  const juce::MemoryBlock* postData = nullptr);

    // Runs a script in the page; the callback (if any) receives its result or error
    // on the message thread.
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = nullptr);

    // The address under which the resource provider serves the page.
    static juce::String getResourceProviderRoot();

    // Replaces the platform engine for every component created afterwards (nullptr
    // restores the real one). Lets tests drive the bridge without a display.
    using EngineFactory = std::function<std::unique_ptr<WebEngine> ()>;
    static void setEngineFactoryForTesting (EngineFactory factory);

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

// What a platform web engine does for the component. The component owns one, calls it on
// the message thread and hears from it through Host, also on the message thread.
class WebEngine
{
public:
    struct Host
    {
        virtual ~Host() = default;
        // A request for a URL under the resource-provider root.
        virtual std::optional<WebBrowserComponent::Resource> resourceRequested (const juce::String& url) = 0;
        // The page emitted an event through window.__JUCE__.backend.emitEvent
        // ("__juce__invoke" carries "name", "params" and "resultId").
        virtual void eventEmitted (const juce::String& eventId, const juce::var& payload) = 0;
        // The engine cannot show the page (its helper or the platform's web engine is
        // missing, or it kept failing); the component paints the reason instead.
        virtual void engineUnavailable (const juce::String& reason) = 0;
    };

    virtual ~WebEngine() = default;

    virtual void start (Host& host, juce::Component& owner) = 0;
    virtual void goToURL (const juce::String& url) = 0;
    virtual void evaluate (const juce::String& script, WebBrowserComponent::EvaluationCallback done) = 0;
    // Sends an event to the page's window.__JUCE__.backend listeners (e.g. "__juce__complete").
    virtual void emitEventToPage (const juce::String& eventId, const juce::var& payload) = 0;
    virtual void setBounds (juce::Rectangle<int> boundsInOwner) = 0;
};
} // namespace webview
