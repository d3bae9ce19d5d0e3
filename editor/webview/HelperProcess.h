#pragma once

#include "WireMessage.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <thread>

namespace webview
{
// One run of the web view helper executable, connected by a socket pair. What the helper
// sends arrives at the Listener on the message thread; so does the news that it has gone.
class HelperProcess
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void helperMessage (const wire::Message& message) = 0;
        // The connection closed or broke: the helper exited, crashed or was killed.
        virtual void helperLost() = 0;
    };

    // Starts the executable; nullptr when it could not be started.
    static std::unique_ptr<HelperProcess> launch (const juce::File& executable, Listener& listener);

    // Asks the helper to quit, then makes sure it has (see the source).
    ~HelperProcess();

    // A helper that is gone or stops reading is reported through helperLost.
    void send (const wire::Message& message);

private:
    struct Delivery;

    HelperProcess (int socketFd, int pid, int pidFd, Listener& listener);
    void readUntilClosed();
    void endChild();

    int socketFd = -1;                    // our end of the socket pair
    int pid = -1;                         // the helper's process id
    int pidFd = -1;                       // a descriptor for the helper's process, or -1
    std::shared_ptr<Delivery> delivery;   // reached by posted callbacks only while alive
    std::thread reader;                   // blocks on the socket, posts what arrives

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};
} // namespace webview
