// Only the Linux engine runs a helper process.
#if defined(__linux__)

#include "HelperProcess.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace webview
{
namespace
{
// A helper that accepts nothing for this long is treated as hung.
constexpr int kSendTimeoutSeconds = 3;
// Time a helper gets to leave on its own after being asked to, before it is killed.
constexpr int kExitGraceMilliseconds = 1000;
constexpr int kExitPollMilliseconds = 10;
constexpr std::size_t kReadChunk = 1u << 16;

// dup2 onto the helper's fixed descriptor clears close-on-exec only when the numbers
// differ, so the child's end must not already sit on that number.
int keepClearOfHelperFd (int fd)
{
    if (fd != wire::kHelperSocketFd)
        return fd;

    const auto moved = ::fcntl (fd, F_DUPFD_CLOEXEC, wire::kHelperSocketFd + 1);
    ::close (fd);
    return moved;
}

// posix_spawn rather than fork: the host is multi-threaded and fork would copy it. The
// child gets default signal handlers and an empty mask whatever the host uses, and no
// descriptor of the host's except its end of the socket.
int spawnHelper (const juce::File& executable, int childEnd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, childEnd, wire::kHelperSocketFd);
    posix_spawn_file_actions_addclosefrom_np (&actions, wire::kHelperSocketFd + 1);

    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto path = executable.getFullPathName().toStdString();
    char* arguments[] = { const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = -1;
    const auto result = ::posix_spawn (&pid, path.c_str(), &actions, &attributes, arguments, environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return result == 0 ? pid : -1;
}

// True once the child has been reaped, here or by a host that reaps its children itself.
bool exitedWithin (int pid, int milliseconds)
{
    for (int waited = 0;; waited += kExitPollMilliseconds)
    {
        const auto result = ::waitpid (pid, nullptr, WNOHANG);

        if (result == pid || (result < 0 && errno != EINTR))
            return true;

        if (waited >= milliseconds)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (kExitPollMilliseconds));
    }
}
} // namespace

struct HelperProcess::Delivery
{
    Listener& listener;
};

std::unique_ptr<HelperProcess> HelperProcess::launch (const juce::File& executable, Listener& listener)
{
    if (! executable.existsAsFile())
        return nullptr;

    int ends[2];

    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;

    const auto childEnd = keepClearOfHelperFd (ends[1]);
    const auto pid = childEnd < 0 ? -1 : spawnHelper (executable, childEnd);

    if (childEnd >= 0)
        ::close (childEnd);

    if (pid < 0)
    {
        ::close (ends[0]);
        return nullptr;
    }

    const timeval timeout { kSendTimeoutSeconds, 0 };
    ::setsockopt (ends[0], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    // A process descriptor makes the final kill safe against the pid being reused.
    const auto pidFd = static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
    return std::unique_ptr<HelperProcess> (new HelperProcess (ends[0], pid, pidFd, listener));
}

HelperProcess::HelperProcess (int socketFdIn, int pidIn, int pidFdIn, Listener& listener)
    : socketFd (socketFdIn),
      pid (pidIn),
      pidFd (pidFdIn),
      delivery (std::make_shared<Delivery> (Delivery { listener }))
{
    // A reader thread rather than a polling timer: the page's requests and events arrive
    // without a timer's delay, and the helper's writes never wait for a busy message
    // thread, so two blocking writers cannot deadlock each other.
    reader = std::thread ([this] { readUntilClosed(); });
}

HelperProcess::~HelperProcess()
{
    send ({ wire::Type::shutdown, 0, {} });
    ::shutdown (socketFd, SHUT_RDWR);
    reader.join();
    delivery.reset();
    ::close (socketFd);
    endChild();
}

void HelperProcess::send (const wire::Message& message)
{
    // The reader then sees the end of the stream and reports the helper as lost.
    if (! wire::writeMessage (socketFd, message))
        ::shutdown (socketFd, SHUT_RDWR);
}

void HelperProcess::readUntilClosed()
{
    const std::weak_ptr<Delivery> target = delivery;
    wire::FrameReader frames;
    std::vector<char> chunk (kReadChunk);

    while (! frames.isCorrupt())
    {
        const auto received = ::recv (socketFd, chunk.data(), chunk.size(), 0);

        if (received < 0 && errno == EINTR)
            continue;

        if (received <= 0)
            break;

        frames.append (chunk.data(), static_cast<std::size_t> (received));

        while (auto message = frames.next())
            juce::MessageManager::callAsync ([target, m = std::move (*message)]
                                             {
                                                 if (auto d = target.lock())
                                                     d->listener.helperMessage (m);
                                             });
    }

    juce::MessageManager::callAsync ([target]
                                     {
                                         if (auto d = target.lock())
                                             d->listener.helperLost();
                                     });
}

void HelperProcess::endChild()
{
    if (! exitedWithin (pid, kExitGraceMilliseconds))
    {
        if (pidFd >= 0)
            ::syscall (SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0);
        else
            ::kill (pid, SIGKILL);

        ::waitpid (pid, nullptr, 0);
    }

    if (pidFd >= 0)
        ::close (pidFd);
}
} // namespace webview

#endif
