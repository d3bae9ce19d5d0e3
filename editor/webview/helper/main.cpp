// The page's web engine, kept out of the host: started by the plug-in with its end of a
// socket pair on a fixed descriptor.
#include "WebViewHost.h"

int main (int argc, char** argv)
{
    // XEmbed exists only on X11, so GTK must not pick Wayland.
    gdk_set_allowed_backends ("x11");
    // Settings stay in memory: the helper and its web processes write nothing to the home.
    g_setenv ("GSETTINGS_BACKEND", "memory", TRUE);

    if (! gtk_init_check (&argc, &argv))
        return 2;

    WebViewHost host (webview::wire::kHelperSocketFd);
    host.run();
    return 0;
}
