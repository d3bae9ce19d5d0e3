// Only the Linux engine talks to a helper process.
#if defined(__linux__)

#include "WireMessage.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace webview::wire
{
namespace
{
// The length word precedes each frame and does not count itself, so a reader needs these four
// bytes before it knows how much more to wait for.
constexpr std::size_t kHeaderSize = sizeof (std::uint32_t);
// The type byte plus the id word, so even a frame with an empty body announces a length of 5.
constexpr std::size_t kFixedBodySize = 1 + sizeof (std::uint32_t);
// Far above the largest page file; anything bigger means the stream is out of step.
constexpr std::size_t kMaxFrameSize = 256u * 1024u * 1024u;

// Copying through a byte array writes the word in host order with no alignment demand on the
// output.
void appendWord (std::string& out, std::uint32_t word)
{
    char bytes[sizeof word];
    std::memcpy (bytes, &word, sizeof word);
    out.append (bytes, sizeof word);
}

std::uint32_t readWord (const char* bytes)
{
    std::uint32_t word;
    std::memcpy (&word, bytes, sizeof word);
    return word;
}
} // namespace

std::string encode (const Message& message)
{
    std::string frame;
    frame.reserve (kHeaderSize + kFixedBodySize + message.body.size());
    // For a body of "abc" the announced length is 5 + 3 = 8 and the whole frame is 12 bytes.
    appendWord (frame, static_cast<std::uint32_t> (kFixedBodySize + message.body.size()));
    frame.push_back (static_cast<char> (message.type));
    appendWord (frame, message.id);
    frame += message.body;
    return frame;
}

bool writeMessage (int socketFd, const Message& message)
{
    const auto frame = encode (message);
    std::size_t sent = 0;

    while (sent < frame.size())
    {
        // A stream socket may take only part of the frame, so the loop resends the remainder until
        // every byte is out.
        const auto n = ::send (socketFd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        // Zero bytes sent, or any error but EINTR, ends the write with false and leaves the frame
        // partly written.
        if (n <= 0)
            return false;

        sent += static_cast<std::size_t> (n);
    }

    return true;
}

void FrameReader::append (const char* data, std::size_t size)
{
    // Only a fully drained buffer is cleared here, so bytes of a partial frame are never lost.
    if (consumed > 0 && consumed == buffer.size())
    {
        buffer.clear();
        consumed = 0;
    }

    buffer.append (data, size);
}

std::optional<Message> FrameReader::next()
{
    const auto available = buffer.size() - consumed;

    // Once corrupt, the reader returns nothing for good; there is no way to find the next frame
    // boundary again.
    if (corrupt || available < kHeaderSize)
        return std::nullopt;

    const auto frameSize = static_cast<std::size_t> (readWord (buffer.data() + consumed));

    // A length under 5 cannot hold the type and id.
    if (frameSize < kFixedBodySize || frameSize > kMaxFrameSize)
    {
        corrupt = true;
        return std::nullopt;
    }

    if (available < kHeaderSize + frameSize)
        return std::nullopt;

    const auto* frame = buffer.data() + consumed + kHeaderSize;
    Message message;
    // The type byte is not checked, so unknown types reach the caller, which must ignore them.
    message.type = static_cast<Type> (static_cast<std::uint8_t> (frame[0]));
    message.id = readWord (frame + 1);
    message.body.assign (frame + kFixedBodySize, frameSize - kFixedBodySize);
    consumed += kHeaderSize + frameSize;

    // Keeps the buffer from growing without bound while frames keep arriving.
    if (consumed > (1u << 20) && consumed * 2 > buffer.size())
    {
        // For example, after 1.5 MiB of a 2 MiB buffer have been returned, those bytes are dropped
        // and the rest moves to the front.
        buffer.erase (0, consumed);
        consumed = 0;
    }

    return message;
}
} // namespace webview::wire

#endif
