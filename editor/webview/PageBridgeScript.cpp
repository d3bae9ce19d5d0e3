/*
 * Builds both scripts of the page side of the bridge. The first is installed at document start: it
 * defines window.__JUCE__.backend and posts page events through the WebKit message handler named
 * by wire::kMessageHandler. The second is one statement per native event, which calls
 * emitByBackend.
 */
#include "PageBridgeScript.h"

#include "WireMessage.h"

namespace webview::pageBridge
{
// The early return keeps listeners already registered if the script runs again in the same window,
// and the HANDLER placeholder becomes the handler's name.
juce::String installScript()
{
    // Listeners are called one by one so that one that throws cannot starve the others.
    return juce::String (R"js((function () {
  'use strict';
  if (window.__JUCE__) return;
  const listeners = new Map();
  const handler = window.webkit.messageHandlers.HANDLER;
  window.__JUCE__ = {
    backend: {
      addEventListener: function (eventId, fn) {
        if (!listeners.has(eventId)) listeners.set(eventId, new Set());
        listeners.get(eventId).add(fn);
        return [eventId, fn];
      },
      removeEventListener: function (token) {
        const set = token && listeners.get(token[0]);
        if (set) set.delete(token[1]);
      },
      emitEvent: function (eventId, object) {
        handler.postMessage(JSON.stringify({ eventId: eventId, payload: object }));
      },
      emitByBackend: function (eventId, object) {
        Array.from(listeners.get(eventId) || []).forEach(function (fn) {
          try { fn(object); } catch (e) { console.error(e); }
        });
      }
    }
  };
})();
)js").replace ("HANDLER", wire::kMessageHandler);
}

// Both values go through JSON::toString, so quotes in them stay inside literals. The leading
// window.__JUCE__ test makes the statement do nothing on a page without the bridge.
juce::String emitScript (const juce::String& eventId, const juce::var& payload)
{
    return "window.__JUCE__ && window.__JUCE__.backend.emitByBackend("
           + juce::JSON::toString (eventId) + ", "
           + juce::JSON::toString (payload, true) + ");";
}
} // namespace webview::pageBridge
