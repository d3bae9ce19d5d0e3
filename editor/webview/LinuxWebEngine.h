#pragma once

#include "HelperProcess.h"
#include "HelperWindowEmbedding.h"
#include "WebBrowserComponent.h"
#include "XErrorTrap.h"

#include <cstdint>
#include <map>
#include <memory>

namespace webview
{
// WebKitGTK in a helper process of ours, its window embedded with XEmbed. WebKit and GTK
// never load into the host: a crash or hang of the web engine costs the page, not the
// session. A helper that dies after it came up is restarted and the page reloaded.
//
// The helper starts when the page is first on screen: hosts also create editors that they
// never show, to ask about them. An embedding always ends before its helper does: its window
// is handed back while it still exists, and only then is the helper told to quit. While the
// editor cannot be seen (hidden by the host, minimised) the page is told so and stops drawing.
// No X error on JUCE's connection reaches the host while the engine lives.
class LinuxWebEngine final : public WebEngine,
                             private HelperProcess::Listener,
                             private juce::Timer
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
    void timerCallback() override;

    void launchOnceOnScreen();
    void launchHelper();
    void stopHelper();
    void send (wire::Message message);
    void embed (unsigned long windowId);
    bool ownerIsOnScreen() const;
    void sendPageVisibility();
    void answerResource (const wire::Message& request);
    void deliverPageMessage (const std::string& json);
    void finishEvaluation (const wire::Message& result);
    void failPendingEvaluations (const juce::String& why);
    void giveUp (const juce::String& reason);

    const XErrorTrap connectionErrorsKept;       // first in, last out
    juce::File executable;                       // the helper to run
    Host* host = nullptr;                        // the component, set by start
    juce::Component* owner = nullptr;            // the component the page fills
    juce::Rectangle<int> bounds;                 // the page's area in owner
    juce::String currentUrl;                     // reloaded after a restart
    std::unique_ptr<HelperProcess> helper;       // empty once given up
    std::unique_ptr<HelperWindowEmbedding> embedding; // the helper's window, once ready
    std::map<std::uint32_t, WebBrowserComponent::EvaluationCallback> pendingEvaluations;
    std::uint32_t nextEvaluationId = 0;
    bool launched = false;                       // the first helper has been started
    bool helperWasReady = false;                 // the running helper reported its window
    bool pageVisible = true;                     // what the page was last told
    int restartsLeft;                            // a helper that keeps dying is given up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinuxWebEngine)
};
} // namespace webview
