/*
 * Drives the helper on the message thread through its whole life. A timer waits until the owner is
 * on screen, launches the helper, and sends it the bridge script and the current URL. The window
 * that the helper reports in its ready message is then embedded, and from then on the timer passes
 * visibility changes to the page. Messages from the helper are routed to resource answers, page
 * events and evaluation results, and evaluation callbacks wait in a map keyed by message id. A
 * lost helper that had become ready is relaunched while restarts remain; otherwise the engine
 * gives up and tells the host why.
 */
#if defined(__linux__)

#include "LinuxWebEngine.h"

#include "PageBridgeScript.h"
#include "XErrorTrap.h"

#include <dlfcn.h>

namespace webview
{
namespace
{
constexpr const char* kHelperName = "sorvex-webview-host";
// This counts restarts over the engine's whole life, not per helper: restartsLeft is never
// refilled, so the sixth loss of a ready helper gives up.
constexpr int kMaxRestarts = 5;
// How often the engine looks whether the editor can be seen; hiding it is rare and a
// quarter of a second of drawing for nobody costs little.
constexpr int kVisibilityChecksPerSecond = 4;
// Until then, often enough that the page starts within a frame of the editor being shown.
constexpr int kLaunchChecksPerSecond = 60;

using EvaluationResult = WebBrowserComponent::EvaluationResult;
using EvaluationError = EvaluationResult::Error;

// The first byte of the body is the status and the rest is UTF-8 text, while an empty body counts
// as an unknown error with no text. A value's text is parsed as JSON, so a value status byte
// followed by 42 yields the number 42.
EvaluationResult toEvaluationResult (const std::string& body)
{
    const auto status = body.empty() ? wire::EvaluationStatus::unknownError
                                     : static_cast<wire::EvaluationStatus> (body.front());
    const auto text = body.empty() ? juce::String() : juce::String::fromUTF8 (body.data() + 1, static_cast<int> (body.size() - 1));

    switch (status)
    {
        case wire::EvaluationStatus::value:                 return EvaluationResult (juce::JSON::fromString (text));
        case wire::EvaluationStatus::undefinedValue:        return EvaluationResult (juce::var());
        case wire::EvaluationStatus::javascriptException:   return EvaluationResult (EvaluationError { EvaluationError::Type::javascriptException, text });
        case wire::EvaluationStatus::unsupportedReturnType: return EvaluationResult (EvaluationError { EvaluationError::Type::unsupportedReturnType, text });
        case wire::EvaluationStatus::unknownError:          break;
    }

    // This is reached by unknownError and by any status byte that matches no case.
    return EvaluationResult (EvaluationError { EvaluationError::Type::unknown, text });
}

std::string toBody (const juce::String& text)
{
    return text.toStdString();
}
} // namespace

LinuxWebEngine::LinuxWebEngine (juce::File helperExecutable)
    : executable (std::move (helperExecutable)),
      restartsLeft (kMaxRestarts)
{
}

LinuxWebEngine::~LinuxWebEngine()
{
    stopTimer();
    stopHelper();
}

// dladdr on one of this module's own functions gives the file the code was loaded from, so a
// plug-in looks beside its own shared object rather than beside the host.
juce::File LinuxWebEngine::installedHelper()
{
    Dl_info info {};
    const auto found = ::dladdr (reinterpret_cast<void*> (&LinuxWebEngine::installedHelper), &info) != 0
                       && info.dli_fname != nullptr;

    // The main program's entry carries the name it was started with, which may be relative.
    const auto module = found && juce::File::isAbsolutePath (info.dli_fname)
                            ? juce::File (info.dli_fname)
                            : juce::File ("/proc/self/exe").getLinkedTarget();
    // Only the path is built here; HelperProcess::launch checks that the file exists.
    return module.getSiblingFile (kHelperName);
}

// This only records the host and owner and starts the fast launch timer; no helper runs until the
// owner is on screen, and a goToURL before then only stores the URL.
void LinuxWebEngine::start (Host& hostIn, juce::Component& ownerIn)
{
    host = &hostIn;
    owner = &ownerIn;
    startTimerHz (kLaunchChecksPerSecond);
}

void LinuxWebEngine::goToURL (const juce::String& url)
{
    // The URL is kept so that launchHelper can load it into each new helper; with no helper
    // running, the send is dropped and this is the only effect.
    currentUrl = url;
    send ({ wire::Type::load, 0, toBody (url) });
}

void LinuxWebEngine::evaluate (const juce::String& script, WebBrowserComponent::EvaluationCallback done)
{
    // With no helper (not yet launched, or given up), the failure is still posted rather than
    // reported inside this call, just as it is when a helper runs.
    if (helper == nullptr)
    {
        if (done != nullptr)
            juce::MessageManager::callAsync ([done] { done (EvaluationResult (EvaluationError { EvaluationError::Type::unknown, "The page's web engine is not running" })); });

        return;
    }

    // Ids count up per engine and wrap at 2^32. An evaluation without a callback still uses an id
    // but leaves nothing waiting, so its reply is dropped in finishEvaluation.
    const auto id = nextEvaluationId++;

    if (done != nullptr)
        pendingEvaluations[id] = std::move (done);

    send ({ wire::Type::evaluate, id, toBody (script) });
}

void LinuxWebEngine::emitEventToPage (const juce::String& eventId, const juce::var& payload)
{
    // Nobody receives the result or the failure of the emit statement.
    evaluate (pageBridge::emitScript (eventId, payload), nullptr);
}

void LinuxWebEngine::setBounds (juce::Rectangle<int> boundsInOwner)
{
    // The area is kept so that an embedding made later, in embed, starts at the current area.
    bounds = boundsInOwner;

    if (embedding != nullptr)
        embedding->setBounds (bounds);
}

void LinuxWebEngine::helperMessage (const wire::Message& message)
{
    switch (message.type)
    {
        case wire::Type::ready:
            // Readiness is what makes a later loss of this helper eligible for a restart.
            helperWasReady = true;
            embed (static_cast<unsigned long> (juce::String (message.body).getLargeIntValue()));
            break;
        case wire::Type::resourceRequest: answerResource (message); break;
        case wire::Type::pageMessage:     deliverPageMessage (message.body); break;
        case wire::Type::evaluated:       finishEvaluation (message); break;
        default:                          break;
    }
}

void LinuxWebEngine::helperLost()
{
    // A helper that never reported ready is not retried: the failure is reported as the engine
    // being unable to start.
    const auto shouldRestart = helperWasReady && restartsLeft > 0;
    // The dead helper's embedding and process are torn down before any new one starts;
    // HelperProcess's destructor waits for the old child or kills it.
    stopHelper();
    failPendingEvaluations ("The page's web engine stopped");

    if (! shouldRestart)
    {
        giveUp (helperWasReady ? "The page's web engine keeps stopping."
                               : "The page's web engine (WebKitGTK 4.1) could not be started.");
        return;
    }

    --restartsLeft;
    launchHelper();
}

// One timer serves two phases: the launch rate until the first helper starts, then the visibility
// rate.
void LinuxWebEngine::timerCallback()
{
    if (! launched)
    {
        launchOnceOnScreen();
        return;
    }

    sendPageVisibility();
    // JUCE's minimised check waits for the server too, so it may read events in as well.
    deliverQueuedXEvents();
}

void LinuxWebEngine::launchOnceOnScreen()
{
    if (! ownerIsOnScreen())
        return;

    // This is set before launching, so a helper that fails to start is not retried by later ticks;
    // restarts come only through helperLost.
    launched = true;
    startTimerHz (kVisibilityChecksPerSecond);
    launchHelper();
}

void LinuxWebEngine::launchHelper()
{
    // The flag is reset for each new helper, so only a helper that itself reached ready is
    // restarted after it dies.
    helperWasReady = false;
    helper = HelperProcess::launch (executable, *this);

    if (helper == nullptr)
    {
        giveUp ("The page's web engine helper is missing or cannot run:\n" + executable.getFullPathName());
        return;
    }

    // The bridge script is sent ahead of the load so that it is in place before the page starts.
    send ({ wire::Type::addStartScript, 0, toBody (pageBridge::installScript()) });

    if (currentUrl.isNotEmpty())
        send ({ wire::Type::load, 0, toBody (currentUrl) });

    // A new helper's page starts out visible.
    if (! pageVisible)
        send ({ wire::Type::setVisible, 0, "0" });
}

void LinuxWebEngine::stopHelper()
{
    // The window goes back while it still exists; only then is the helper told to quit.
    embedding.reset();
    helper.reset();
}

void LinuxWebEngine::send (wire::Message message)
{
    if (helper != nullptr)
        helper->send (message);
}

void LinuxWebEngine::embed (unsigned long windowId)
{
    // The old embedding hands its window back before a new one takes a window, so at most one
    // exists.
    embedding.reset();
    // owner is set here, because a helper is launched only by the timer that start began.
    embedding = std::make_unique<HelperWindowEmbedding> (windowId, *owner, bounds);
}

bool LinuxWebEngine::ownerIsOnScreen() const
{
    // A component with no peer has no native window, so it counts as off screen without asking the
    // server.
    const auto* peer = owner->getPeer();
    return peer != nullptr && owner->isShowing() && isViewable (*peer);
}

void LinuxWebEngine::sendPageVisibility()
{
    const auto visible = ownerIsOnScreen();

    // Only changes are sent, so the regular checks cost nothing on the socket while visibility
    // stays the same.
    if (visible == pageVisible)
        return;

    pageVisible = visible;
    send ({ wire::Type::setVisible, 0, visible ? "1" : "0" });
}

void LinuxWebEngine::answerResource (const wire::Message& request)
{
    const auto resource = host->resourceRequested (juce::String::fromUTF8 (request.body.data(), static_cast<int> (request.body.size())));

    if (! resource.has_value())
    {
        // Every answer carries the request's id, found or not.
        send ({ wire::Type::resourceMissing, request.id, {} });
        return;
    }

    // The body is the MIME type, a NUL byte, then the raw data: text/html with 5 bytes of data
    // gives 9 + 1 + 5 = 15 bytes.
    auto body = toBody (resource->mimeType);
    body.push_back ('\0');
    body.append (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
    send ({ wire::Type::resource, request.id, std::move (body) });
}

void LinuxWebEngine::deliverPageMessage (const std::string& json)
{
    const auto message = juce::JSON::parse (juce::String::fromUTF8 (json.data(), static_cast<int> (json.size())));

    // Bodies that are not JSON objects are ignored, and a missing eventId reads as an empty
    // string.
    if (message.isObject())
        host->eventEmitted (message["eventId"].toString(), message["payload"]);
}

void LinuxWebEngine::finishEvaluation (const wire::Message& result)
{
    // Results for ids with no waiting callback, such as those from emitEventToPage, end here.
    const auto found = pendingEvaluations.find (result.id);

    if (found == pendingEvaluations.end())
        return;

    // The entry is removed before the callback runs, so a callback that evaluates again or fails
    // all pending evaluations cannot reach it a second time.
    auto done = std::move (found->second);
    pendingEvaluations.erase (found);
    done (toEvaluationResult (result.body));
}

void LinuxWebEngine::failPendingEvaluations (const juce::String& why)
{
    // The map is moved out first, so callbacks that start new evaluations add them to the emptied
    // map and not to the one being walked; clear makes the moved-from map defined as empty.
    auto waiting = std::move (pendingEvaluations);
    pendingEvaluations.clear();

    for (auto& entry : waiting)
        entry.second (EvaluationResult (EvaluationError { EvaluationError::Type::unknown, why }));
}

// After this, no later tick or lost helper starts another helper, and evaluate fails at once.
void LinuxWebEngine::giveUp (const juce::String& reason)
{
    stopHelper();
    failPendingEvaluations (reason);
    host->engineUnavailable (reason);
}
} // namespace webview

#endif
