#pragma once

#include "editor/webview/WebBrowserComponent.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

// What the tests on a display share. The runner stands in for a GTK host: it runs JUCE's
// message loop on its main thread and owns the process's X error handler, which records
// every error instead of ending the process as such a host would.
namespace onscreen
{
// Only a bound on how long a broken build may hang a test; passing tests take far less.
constexpr int kPatienceMilliseconds = 30000;

// Runs f on the message thread and waits for it.
void onMessageThread (const std::function<void()>& f);

// Polls a condition, checked on the message thread, until it holds or patience runs out.
bool eventually (const std::function<bool()>& condition);

// What a script evaluated in a web view gave, once its answer came.
struct ScriptAnswer
{
    bool arrived = false;
    juce::var value;
    std::optional<webview::WebBrowserComponent::EvaluationResult::Error> error;
};

// Evaluates a script in the view (reached on the message thread) and waits for the answer.
ScriptAnswer evaluate (webview::WebBrowserComponent& view, const juce::String& script);

// Asks the view again and again until the script gives the expected answer.
bool eventuallyAnswers (webview::WebBrowserComponent& view, const juce::String& script, const juce::var& expected);

// Points HOME at a folder that the test deletes, so that anything the engine, the settings
// file or JUCE writes lands there, and clears the debugging switches the editor reads.
void useDisposableHome (const juce::File& home);

// Installs the recording error handler; the runner calls it before JUCE opens its display.
void recordXErrors();

// JUCE's own connection to the X server.
_XDisplay* juceDisplay();

// Every X error recorded since the last call, described. JUCE's display is synced first,
// so the errors of every request made so far are in.
std::vector<std::string> takeXErrors();

// Running (not zombie) processes whose parent is `parent` and whose name begins with prefix.
std::vector<int> childProcesses (int parent, const juce::String& prefix);

// True while the process runs; a zombie has stopped running.
bool processRuns (int pid);
} // namespace onscreen
