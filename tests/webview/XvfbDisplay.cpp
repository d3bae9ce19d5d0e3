#include "XvfbDisplay.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr auto kWindowManagerPatience = std::chrono::seconds (10);
constexpr auto kWindowManagerAnswer = std::chrono::milliseconds (50);

// The programs' output would keep the test runner's pipes open after the test ends.
int spawnQuietly (const char* const* arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;

    if (::posix_spawnp (&pid, arguments[0], &actions, nullptr, const_cast<char**> (arguments), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

void stop (int& pid)
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
    pid = -1;
}

// A window manager is up once it puts a window into a frame of its own. Openbox owns the
// WM_S0 selection a moment before it takes requests to map windows, and a window mapped in
// between stays unmanaged or unmapped; the probe asks again until it is framed.
bool windowManagerFrames (::Display* display, ::Window probe)
{
    XUnmapWindow (display, probe);
    XMapWindow (display, probe);
    XSync (display, False);
    std::this_thread::sleep_for (kWindowManagerAnswer);
    return isFramedByWindowManager (display, probe);
}
} // namespace

bool isFramedByWindowManager (::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree (display, window, &root, &parent, &children, &count);
    XFree (children);
    return parent != root;
}

XvfbDisplay::XvfbDisplay()
{
    startServer();

    if (serverPid > 0)
        startWindowManager();
}

XvfbDisplay::~XvfbDisplay()
{
    stop (windowManagerPid);
    stop (serverPid);
}

void XvfbDisplay::startServer()
{
    int channel[2];

    if (::pipe (channel) != 0)
        return;

    // Xvfb picks a free display itself and writes its number to this descriptor.
    const auto fd = std::to_string (channel[1]);
    // -terminate: the server ends with its last client, so a killed test leaves none behind.
    const char* arguments[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp", "-terminate", nullptr };
    serverPid = spawnQuietly (arguments);

    ::close (channel[1]);
    std::string number;
    char c;

    while (::read (channel[0], &c, 1) == 1 && c != '\n')
        number += c;

    ::close (channel[0]);

    if (number.empty())
    {
        stop (serverPid);
        return;
    }

    ::setenv ("DISPLAY", (":" + number).c_str(), 1);
}

void XvfbDisplay::startWindowManager()
{
    // Watching from a connection of our own also keeps the server (-terminate) running
    // until the window manager's connection is there.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    const char* arguments[] = { "openbox", "--sm-disable", nullptr };
    windowManagerPid = spawnQuietly (arguments);
    waitForWindowManager (display);
    XCloseDisplay (display);
}

void XvfbDisplay::waitForWindowManager (::Display* display)
{
    const auto giveUp = std::chrono::steady_clock::now() + kWindowManagerPatience;
    const auto probe = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);

    while (windowManagerPid > 0 && ! windowManagerFrames (display, probe))
    {
        if (::waitpid (windowManagerPid, nullptr, WNOHANG) != 0)
            windowManagerPid = -1;
        else if (std::chrono::steady_clock::now() > giveUp)
            stop (windowManagerPid);
    }

    XDestroyWindow (display, probe);
    XSync (display, False);
}
