// JUCE's Xlib declarations come with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "OnScreenSupport.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace onscreen
{
namespace
{
// Errors collected by the process-wide handler: it adds them while the message thread syncs the
// display, and takeXErrors reads them from the test thread, so both sides lock.
struct ErrorRecord
{
    std::mutex lock;
    std::vector<std::string> errors;
};

// A function-local static, so the record exists on first use by either the handler or takeXErrors.
ErrorRecord& record()
{
    static ErrorRecord r;
    return r;
}

// Describes each error by the server's text, the failing request's opcode and the resource in hex;
// returning instead of exiting keeps the process running.
int recordError (::Display* display, XErrorEvent* error)
{
    // Zero-filled so the text is terminated even if nothing is written; sizeof text bounds
    // XGetErrorText to 128 bytes.
    char text[128] = {};
    XGetErrorText (display, error->error_code, text, sizeof text);
    const std::lock_guard<std::mutex> guard (record().lock);
    record().errors.push_back (std::string (text) + " (request " + std::to_string (error->request_code)
                               + ", resource 0x" + juce::String::toHexString (static_cast<juce::int64> (error->resourceid)).toStdString() + ")");
    return 0;
}

// /proc/<pid>/stat: the name in parentheses, then the state and the parent's id.
juce::StringArray statFields (int pid, juce::String& name)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // The name runs from the first "(" to the last ")" because a process name may itself contain
    // parentheses or spaces; only what follows the last ")" is split into fields, and an
    // unreadable file gives no fields.
    name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
    return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
}
} // namespace

// The caller blocks until the message thread has run f, which is why capturing by reference holds;
// calling it on the message thread would wait forever for a call that cannot run.
void onMessageThread (const std::function<void()>& f)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { f(); done.signal(); });
    done.wait();
}

bool eventually (const std::function<bool()>& condition)
{
    // Checks about every 100 ms up to kPatienceMilliseconds, so at most 300 checks; time spent in
    // the condition itself is not counted.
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

ScriptAnswer evaluate (webview::WebBrowserComponent& view, const juce::String& script)
{
    // Shared, so an answer that comes after the wait has given up finds it alive.
    struct Pending { ScriptAnswer answer; juce::WaitableEvent arrived; };
    // If no answer comes within kPatienceMilliseconds, the result has arrived false and a void
    // value.
    auto pending = std::make_shared<Pending>();

    onMessageThread ([&view, &script, pending]
    {
        view.evaluateJavascript (script, [pending] (webview::WebBrowserComponent::EvaluationResult result)
        {
            // A value and an error are each copied only when present.
            if (result.getResult() != nullptr)
                pending->answer.value = *result.getResult();
            if (result.getError() != nullptr)
                pending->answer.error = *result.getError();
            pending->answer.arrived = true;
            pending->arrived.signal();
        });
    });

    pending->arrived.wait (kPatienceMilliseconds);
    ScriptAnswer answer;
    // Copied on the message thread, where the callback writes, so a late answer never overlaps the
    // copy.
    onMessageThread ([&] { answer = pending->answer; });
    return answer;
}

bool eventuallyAnswers (webview::WebBrowserComponent& view, const juce::String& script, const juce::var& expected)
{
    for (int waited = 0; waited < kPatienceMilliseconds; waited += 100)
    {
        // Each round is a fresh evaluation that may itself wait up to kPatienceMilliseconds.
        if (evaluate (view, script).value == expected)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return false;
}

void useDisposableHome (const juce::File& home)
{
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Each is unset, so the cache, data and config land under the new home and no debugging switch
    // stays on.
    for (const auto* name : { "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "SORVEX_STRESS", "SORVEX_VIS_MODE" })
        ::unsetenv (name);

    // JUCE itself runs gsettings for the desktop theme, which would leave dconf's file in
    // the home; that is the host's side, not the web view's.
    ::setenv ("GSETTINGS_BACKEND", "memory", 1);
}

void recordXErrors()
{
    // Replaces Xlib's handler for every connection in the process, not only JUCE's.
    XSetErrorHandler (recordError);
}

_XDisplay* juceDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

std::vector<std::string> takeXErrors()
{
    // The sync waits for the server's reply to every request sent so far, so their errors reach
    // recordError before the lock is taken.
    onMessageThread ([] { XSync (juceDisplay(), False); });

    const std::lock_guard<std::mutex> guard (record().lock);
    // Returns the list and leaves it empty, so each error is reported once.
    return std::exchange (record().errors, {});
}

std::vector<int> childProcesses (int parent, const juce::String& prefix)
{
    std::vector<int> found;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        juce::String name;
        const auto fields = statFields (pid, name);

        // Non-numeric directories give pid 0, which has no stat file and so no fields; zombies are
        // left out.
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].getIntValue() == parent && name.startsWith (prefix))
            found.push_back (pid);
    }

    return found;
}

bool processRuns (int pid)
{
    juce::String name;
    const auto fields = statFields (pid, name);
    return fields.size() > 0 && fields[0] != "Z";
}
} // namespace onscreen
