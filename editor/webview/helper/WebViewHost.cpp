/*
 * Runs the helper process's WebKit view inside a GtkPlug and serves it to the plug-in over a
 * socket. The constructor builds the web context, content manager, view and plug; run then watches
 * the socket, announces the plug's window id and enters GTK's main loop. Incoming bytes go through
 * a FrameReader into handle, which loads pages, injects start scripts, evaluates scripts and
 * answers resource requests. Requests for the custom scheme are parked in pendingRequests under an
 * id until the plug-in replies, and each evaluation carries its id through WebKit's callback to
 * the evaluated reply. A failed write, a closed socket, a corrupt stream or a shutdown message all
 * end in quit, which stops the main loop.
 */
#include "WebViewHost.h"

#include <cerrno>
#include <glib-unix.h>
#include <sys/socket.h>

namespace wire = webview::wire;

namespace
{
// The same colour as kPlugStyle, so the view and the plug around it show one background.
constexpr GdkRGBA kBackground { 16.0 / 255.0, 16.0 / 255.0, 16.0 / 255.0, 1.0 };
constexpr const char* kPlugStyle = "window { background-color: #101010; }";
// Bytes read per recv call, held on the stack in readAvailable.
constexpr std::size_t kReadChunk = 1u << 16;

// Allocated for each evaluation and freed in onEvaluated; it carries the host and the plug-in's id
// through WebKit's asynchronous callback.
struct PendingEvaluation
{
    WebViewHost* host;
    std::uint32_t id;
};

// A null text yields the status character alone, e.g. "u" for an undefined result.
std::string evaluationBody (wire::EvaluationStatus status, const char* text)
{
    std::string body (1, static_cast<char> (status));
    body += text != nullptr ? text : "";
    return body;
}

// Undefined has no JSON form, so it gets its own status before the conversion is tried; an indent
// of 0 gives compact JSON.
std::string describeResult (JSCValue* value)
{
    if (jsc_value_is_undefined (value))
        return evaluationBody (wire::EvaluationStatus::undefinedValue, nullptr);

    gchar* json = jsc_value_to_json (value, 0);
    const auto body = json != nullptr ? evaluationBody (wire::EvaluationStatus::value, json)
                                      : evaluationBody (wire::EvaluationStatus::unsupportedReturnType, "The result has no JSON form");
    g_free (json);
    return body;
}

// Errors outside WebKit's JavaScript domain, and codes within it other than the two named, are
// reported as unknown; the error's message always follows the status character.
std::string describeError (const GError* error)
{
    const auto status = ! g_error_matches (error, WEBKIT_JAVASCRIPT_ERROR, error->code)
                            ? wire::EvaluationStatus::unknownError
                        : error->code == WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED ? wire::EvaluationStatus::javascriptException
                        : error->code == WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT ? wire::EvaluationStatus::unsupportedReturnType
                                                                                 : wire::EvaluationStatus::unknownError;
    return evaluationBody (status, error->message);
}
} // namespace

WebViewHost::WebViewHost (int socketFdIn)
    : socketFd (socketFdIn)
{
    // The view must exist first, because createPlug puts it inside the plug.
    createView();
    createPlug();
}

WebViewHost::~WebViewHost()
{
    // Each parked request holds the reference taken in onSchemeRequest; it is released here
    // without ever being answered.
    for (auto& entry : pendingRequests)
        g_object_unref (entry.second);

    // Destroying the view ends its web process now rather than when it notices we left.
    gtk_widget_destroy (plug);
    // The view goes with the plug; only then are the objects it was built with released.
    g_object_unref (contentManager);
    g_object_unref (context);
}

void WebViewHost::createView()
{
    // An ephemeral context keeps cookies, caches and storage in memory only.
    context = webkit_web_context_new_ephemeral();
    // WebKit calls onSchemeRequest with this as user data and no destroy notify, so the host must
    // stay alive while the context can still issue requests.
    webkit_web_context_register_uri_scheme (context, wire::kScheme, &WebViewHost::onSchemeRequest, this, nullptr);
    auto* security = webkit_web_context_get_security_manager (context);
    // Treating the scheme as secure and CORS-enabled lets the page served from it behave as a
    // secure origin and make cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure (security, wire::kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, wire::kScheme);

    contentManager = webkit_user_content_manager_new();
    // The detailed signal fires only for messages posted to this handler name.
    const auto signal = std::string ("script-message-received::") + wire::kMessageHandler;
    g_signal_connect (contentManager, signal.c_str(), G_CALLBACK (&WebViewHost::onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler (contentManager, wire::kMessageHandler);

    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                          "web-context", context,
                                          "user-content-manager", contentManager,
                                          nullptr));
    // Software rendering: GPU compositing buys nothing for this page and under a virtual
    // display it delays the first paint by seconds.
    webkit_settings_set_hardware_acceleration_policy (webkit_web_view_get_settings (view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_set_background_color (view, &kBackground);
    // These two callbacks need no host, so they receive no user data.
    g_signal_connect (view, "decide-policy", G_CALLBACK (&WebViewHost::onDecidePolicy), nullptr);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (&WebViewHost::onWebProcessTerminated), nullptr);
}

void WebViewHost::createPlug()
{
    // A plug created with 0 is not embedded yet; its window id goes to the plug-in, which embeds
    // it.
    plug = gtk_plug_new (0);

    auto* style = gtk_css_provider_new();
    // Parse errors are not collected; a bad style would simply not apply.
    gtk_css_provider_load_from_data (style, kPlugStyle, -1, nullptr);
    gtk_style_context_add_provider (gtk_widget_get_style_context (plug), GTK_STYLE_PROVIDER (style),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider.
    g_object_unref (style);

    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    // The plug-in hands the window back before it tells us to quit; GTK takes that for a
    // close request and would destroy the plug under us.
    g_signal_connect (plug, "delete-event", G_CALLBACK (gtk_true), nullptr);
    // An embedded plug stays unmapped until the plug-in's side maps it: no stray window.
    gtk_widget_show_all (plug);
}

void WebViewHost::run()
{
    running = true;
    // HUP and ERR are watched too, so a plug-in that exits wakes the loop and readAvailable sees
    // the end of the stream.
    g_unix_fd_add (socketFd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), &WebViewHost::onSocketReadable, this);

    const auto windowId = static_cast<unsigned long> (gtk_plug_get_id (GTK_PLUG (plug)));
    // If this write fails, send calls quit before the main loop exists, which is why running is
    // checked next.
    send ({ wire::Type::ready, 0, std::to_string (windowId) });

    // quit only leaves a running main loop, so the flag is what stops the helper when ready could
    // not be sent.
    if (running)
        gtk_main();
}

gboolean WebViewHost::onSocketReadable (gint, GIOCondition, gpointer self)
{
    auto& host = *static_cast<WebViewHost*> (self);

    // Returning false removes the watch and quits, so the socket is never read again.
    if (host.readAvailable())
        return G_SOURCE_CONTINUE;

    host.quit();
    return G_SOURCE_REMOVE;
}

bool WebViewHost::readAvailable()
{
    char chunk[kReadChunk];

    for (;;)
    {
        // Non-blocking reads drain everything waiting, since the watch fires once per readiness
        // rather than once per message.
        const auto received = ::recv (socketFd, chunk, sizeof chunk, MSG_DONTWAIT);

        if (received < 0 && errno == EINTR)
            continue;

        // The socket is drained; keep the watch unless the stream has gone out of step.
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ! frames.isCorrupt();

        // Zero bytes means the plug-in closed its end; any other error counts the same.
        if (received <= 0)
            return false;

        frames.append (chunk, static_cast<std::size_t> (received));

        // Every complete frame is handled now; a partial one stays buffered for the next read.
        while (auto message = frames.next())
            handle (*message);

        // A shutdown message, or a failed reply sent while handling, clears running during the
        // loop above.
        if (! running || frames.isCorrupt())
            return false;
    }
}

void WebViewHost::handle (const wire::Message& message)
{
    // Types the helper itself sends, and unknown ones, are ignored.
    switch (message.type)
    {
        case wire::Type::addStartScript:  addStartScript (message.body); break;
        case wire::Type::load:            webkit_web_view_load_uri (view, message.body.c_str()); break;
        case wire::Type::evaluate:        evaluate (message.id, message.body); break;
        case wire::Type::resource:        finishRequest (message.id, &message.body); break;
        case wire::Type::resourceMissing: finishRequest (message.id, nullptr); break;
        // Any body other than "1" hides the page.
        case wire::Type::setVisible:      setPageVisible (message.body == "1"); break;
        case wire::Type::shutdown:        quit(); break;
        default:                          break;
    }
}

void WebViewHost::addStartScript (const std::string& source)
{
    // The script runs in the top frame only, at document start, with no allow or block lists, in
    // each page loaded after it is added.
    auto* script = webkit_user_script_new (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (contentManager, script);
    // The content manager keeps its own reference to the script.
    webkit_user_script_unref (script);
}

// An unmapped view tells its page that it is hidden, and the page stops drawing. The view
// keeps its size, so nothing is laid out again when it comes back.
void WebViewHost::setPageVisible (bool visible)
{
    // Child visibility maps or unmaps the view without changing its allocation.
    gtk_widget_set_child_visible (GTK_WIDGET (view), visible);
}

void WebViewHost::evaluate (std::uint32_t id, const std::string& script)
{
    // The script is passed with its length, and with no world, source URI or cancellable; the
    // PendingEvaluation is freed in onEvaluated.
    webkit_web_view_evaluate_javascript (view, script.data(), static_cast<gssize> (script.size()), nullptr, nullptr, nullptr,
                                         &WebViewHost::onEvaluated, new PendingEvaluation { this, id });
}

void WebViewHost::onEvaluated (GObject* view, GAsyncResult* result, gpointer pending)
{
    const auto* evaluation = static_cast<PendingEvaluation*> (pending);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (view), result, &error);
    // A null value means WebKit set the error instead.
    const auto body = value != nullptr ? describeResult (value) : describeError (error);

    // If this reply fails, send quits, but the evaluation below is still freed.
    evaluation->host->send ({ wire::Type::evaluated, evaluation->id, body });

    if (value != nullptr)
        g_object_unref (value);

    g_clear_error (&error);
    delete evaluation;
}

void WebViewHost::onSchemeRequest (WebKitURISchemeRequest* request, gpointer self)
{
    auto& host = *static_cast<WebViewHost*> (self);
    const auto id = host.nextRequestId++;
    // The extra reference keeps the request alive until the plug-in answers or the host is
    // destroyed.
    host.pendingRequests[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));
    // The requested URI is the body; the plug-in echoes the id back in its resource or
    // resourceMissing reply.
    host.send ({ wire::Type::resourceRequest, id, webkit_uri_scheme_request_get_uri (request) });
}

// The body is the MIME type, a zero byte and the file; no body means the plug-in has no
// such resource.
void WebViewHost::finishRequest (std::uint32_t id, const std::string* resourceBody)
{
    const auto found = pendingRequests.find (id);

    // An unknown or already answered id, such as a duplicate reply, is ignored.
    if (found == pendingRequests.end())
        return;

    auto* request = found->second;
    pendingRequests.erase (found);
    // No body, or a body without a zero byte, both finish the request as not found.
    const auto separator = resourceBody != nullptr ? resourceBody->find ('\0') : std::string::npos;

    if (separator == std::string::npos)
    {
        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such resource");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    else
    {
        const auto mimeType = resourceBody->substr (0, separator);
        // For a body "text/html", zero byte, "<p>" the MIME type is "text/html" and the stream
        // holds the 3 bytes after the separator.
        auto* bytes = g_bytes_new (resourceBody->data() + separator + 1, resourceBody->size() - separator - 1);
        auto* stream = g_memory_input_stream_new_from_bytes (bytes);
        webkit_uri_scheme_request_finish (request, stream, static_cast<gint64> (g_bytes_get_size (bytes)), mimeType.c_str());
        g_object_unref (stream);
        g_bytes_unref (bytes);
    }

    // Drops the reference taken in onSchemeRequest, after the request is finished either way.
    g_object_unref (request);
}

void WebViewHost::onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    // The posted value is turned into its string form, which becomes the body of the pageMessage.
    gchar* text = jsc_value_to_string (webkit_javascript_result_get_js_value (result));
    static_cast<WebViewHost*> (self)->send ({ wire::Type::pageMessage, 0, text != nullptr ? text : "" });
    g_free (text);
}

// The view shows our page only: links and scripts cannot navigate it elsewhere.
gboolean WebViewHost::onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // Other decisions, such as responses, get WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    // New-window actions are always refused; navigation is allowed only when the URI starts with
    // kRootUrl.
    const auto ours = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
                      && g_str_has_prefix (uri, wire::kRootUrl);

    if (ours)
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);

    // TRUE tells WebKit that this decision has been made here.
    return TRUE;
}

// A crashed web process leaves a blank view; loading the page again brings it back.
void WebViewHost::onWebProcessTerminated (WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer)
{
    // The reload happens whatever the reason, and again after each later crash.
    webkit_web_view_reload (view);
}

void WebViewHost::send (wire::Message message)
{
    // A plug-in that is gone leaves nothing to serve.
    if (! wire::writeMessage (socketFd, message))
        quit();
}

void WebViewHost::quit()
{
    // A second quit does nothing, so every path that ends the helper may call it.
    if (! running)
        return;

    running = false;

    // Outside the main loop, clearing running is enough to keep run from entering it.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}
