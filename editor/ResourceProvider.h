#pragma once

#include "editor/webview/WebBrowserComponent.h"

#include <optional>

// The page's files, served from the resource table compiled into the plug-in. The answer
// depends on the requested URL alone: its path's last segment names the resource (an
// empty path names "index.html"), its extension gives the MIME type, and a name the table
// lacks gives no resource. Safe on any thread.
std::optional<webview::WebBrowserComponent::Resource> resourceForUrl (const juce::String& url);
