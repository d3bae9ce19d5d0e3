#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The framed messages between the plug-in and its web view helper process. Both sides
// compile this file; it uses nothing but the C++ library and POSIX sockets so that the
// helper stays free of JUCE and the plug-in free of GTK.
namespace webview::wire
{
// The custom scheme under which the helper asks the plug-in for the page's files.
inline constexpr const char* kScheme = "sorvex";
inline constexpr const char* kRootUrl = "sorvex://localhost/";
// The name of the page's WebKit message handler (window.webkit.messageHandlers.<name>).
inline constexpr const char* kMessageHandler = "sorvex";
// The descriptor number on which the helper finds its end of the socket pair.
inline constexpr int kHelperSocketFd = 3;

enum class Type : std::uint8_t
{
    // plug-in to helper
    addStartScript = 1, // body: a script injected at document start of every page
    load,               // body: a URL
    evaluate,           // id: evaluation; body: a script
    resource,           // id: request; body: MIME type, '\0', the bytes
    resourceMissing,    // id: request
    shutdown,
    setVisible,         // body: "1" while the editor can be seen, "0" while it cannot
    // helper to plug-in
    ready = 64,         // body: the X window id of the helper's plug, in decimal
    resourceRequest,    // id: request; body: the requested URL
    pageMessage,        // body: JSON {"eventId": ..., "payload": ...} from the page
    evaluated,          // id: evaluation; body: an EvaluationStatus character, then text
};

// How an evaluation ended; the text that follows is JSON for `value`, a message otherwise.
enum class EvaluationStatus : char
{
    value = 'v',
    undefinedValue = 'u',
    javascriptException = 'x',
    unsupportedReturnType = 'r',
    unknownError = '?',
};

struct Message
{
    Type type = Type::shutdown;
    std::uint32_t id = 0;
    std::string body;
};

// A frame is a 32-bit length in host order, then the type byte, the 32-bit id and the body.
std::string encode (const Message& message);

// Writes a whole frame; false when the peer is gone or the write timed out. Never raises
// SIGPIPE, so neither process depends on the other's signal handling.
bool writeMessage (int socketFd, const Message& message);

// Collects bytes as they arrive and cuts them into messages.
class FrameReader
{
public:
    // Appends received bytes.
    void append (const char* data, std::size_t size);

    // The next complete message, if one has arrived.
    std::optional<Message> next();

    // True once the stream announced a frame too large to be one of ours.
    bool isCorrupt() const { return corrupt; }

private:
    std::string buffer;   // received bytes not yet returned as messages
    std::size_t consumed = 0; // bytes of buffer already returned
    bool corrupt = false;
};
} // namespace webview::wire
