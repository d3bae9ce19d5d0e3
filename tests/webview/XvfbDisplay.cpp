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

// A window manager announces itself by owning the screen's WM_S0 selection.
bool windowManagerIsUp (::Display* display)
{
    return XGetSelectionOwner (display, XInternAtom (display, "WM_S0", False)) != None;
}
} // namespace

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

    while (windowManagerPid > 0 && ! windowManagerIsUp (display))
    {
        if (::waitpid (windowManagerPid, nullptr, WNOHANG) != 0)
        {
            windowManagerPid = -1;
            return;
        }

        if (std::chrono::steady_clock::now() > giveUp)
        {
            stop (windowManagerPid);
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}
