#pragma once

#include <juce_core/juce_core.h>

// The page's side of the native bridge for WebKit engines: window.__JUCE__.backend, with
// emitEvent (page to native), addEventListener/removeEventListener, and emitByBackend,
// which native code calls to hand an event to the page's listeners.
namespace webview::pageBridge
{
// Runs at document start, before the page's own scripts.
juce::String installScript();

// A statement that emits an event to the page's listeners.
juce::String emitScript (const juce::String& eventId, const juce::var& payload);
} // namespace webview::pageBridge
