#pragma once

#include "HelperProcess.h"
#include "WebBrowserComponent.h"

#include <cstdint>
#include <map>
#include <memory>

namespace webview
{
// WebKitGTK in a helper process of ours, its window embedded with XEmbed. WebKit and GTK
// never load into the host: a crash or hang of the web engine costs the page, not the
// session. A helper that dies after it came up is restarted and the page reloaded.
class LinuxWebEngine final : public WebEngine,
                             private HelperProcess::Listener
{
public:
    explicit LinuxWebEngine (juce::File helperExecutable);
    ~LinuxWebEngine() override;

    // The helper as installed: beside the plug-in's shared object, or beside the app.
    static juce::File installedHelper();

    void start (Host& host, juce::Component& owner) override;
    void goToURL (const juce::String& url) override;
    void evaluate (const juce::String& script, WebBrowserComponent::EvaluationCallback done) override;
    void emitEventToPage (const juce::String& eventId, const juce::var& payload) override;
    void setBounds (juce::Rectangle<int> boundsInOwner) override;

private:
    void helperMessage (const wire::Message& message) override;
    void helperLost() override;

    void launchHelper();
    void send (wire::Message message);
    void embed (unsigned long windowId);
    void releaseEmbedding();
    void answerResource (const wire::Message& request);
    void deliverPageMessage (const std::string& json);
    void finishEvaluation (const wire::Message& result);
    void failPendingEvaluations (const juce::String& why);
    void giveUp (const juce::String& reason);

    juce::File executable;                       // the helper to run
    Host* host = nullptr;                        // the component, set by start
    juce::Component* owner = nullptr;            // the component the page fills
    juce::Rectangle<int> bounds;                 // the page's area in owner
    juce::String currentUrl;                     // reloaded after a restart
    std::unique_ptr<HelperProcess> helper;       // empty once given up
    std::unique_ptr<juce::XEmbedComponent> embedding; // the helper's window, once ready
    std::map<std::uint32_t, WebBrowserComponent::EvaluationCallback> pendingEvaluations;
    std::uint32_t nextEvaluationId = 0;
    bool helperWasReady = false;                 // the running helper reported its window
    int restartsLeft;                            // a helper that keeps dying is given up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinuxWebEngine)
};
} // namespace webview
