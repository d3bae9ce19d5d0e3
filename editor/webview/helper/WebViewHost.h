#pragma once

#include "editor/webview/WireMessage.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

// The helper's one object: a WebKit view in a GtkPlug, driven by the plug-in over the
// socket. It serves the custom scheme by asking the plug-in, forwards the page's messages
// and evaluates scripts. Everything runs on GTK's main loop.
class WebViewHost
{
public:
    explicit WebViewHost (int socketFd);
    ~WebViewHost();

    WebViewHost (const WebViewHost&) = delete;
    WebViewHost& operator= (const WebViewHost&) = delete;

    // Realises the plug, reports its window to the plug-in and runs until told to stop
    // or until the plug-in is gone.
    void run();

private:
    static gboolean onSocketReadable (gint fd, GIOCondition condition, gpointer self);
    static void onSchemeRequest (WebKitURISchemeRequest* request, gpointer self);
    static void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void onEvaluated (GObject* view, GAsyncResult* result, gpointer pending);
    static gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
    static void onWebProcessTerminated (WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer);

    void createView();
    void createPlug();
    bool readAvailable();
    void handle (const webview::wire::Message& message);
    void addStartScript (const std::string& source);
    void setPageVisible (bool visible);
    void evaluate (std::uint32_t id, const std::string& script);
    void finishRequest (std::uint32_t id, const std::string* resourceBody);
    void send (webview::wire::Message message);
    void quit();

    int socketFd;                                   // our end of the socket pair
    webview::wire::FrameReader frames;              // messages from the plug-in
    WebKitWebContext* context = nullptr;            // ephemeral: nothing reaches the disk
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* plug = nullptr;                      // the window the plug-in embeds
    std::map<std::uint32_t, WebKitURISchemeRequest*> pendingRequests; // waiting for the plug-in
    std::uint32_t nextRequestId = 0;
    bool running = false;
};
