#include "XvfbDisplay.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

XvfbDisplay::XvfbDisplay()
{
    int channel[2];

    if (::pipe (channel) != 0)
        return;

    // Xvfb picks a free display itself and writes its number to this descriptor.
    const auto fd = std::to_string (channel[1]);
    // -terminate: the server ends with its last client, so a killed test leaves none behind.
    const char* arguments[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp", "-terminate", nullptr };
    // The server's output would keep the test runner's pipes open after the test ends.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    if (::posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (arguments), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);

    ::close (channel[1]);
    std::string number;
    char c;

    while (::read (channel[0], &c, 1) == 1 && c != '\n')
        number += c;

    ::close (channel[0]);

    if (number.empty() && pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    if (number.empty())
        return;

    ::setenv ("DISPLAY", (":" + number).c_str(), 1);
}

XvfbDisplay::~XvfbDisplay()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
}
