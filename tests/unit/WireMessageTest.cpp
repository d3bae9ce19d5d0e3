/*
 * Tests the framing in webview::wire. Encoded messages are concatenated into one stream and fed to
 * a FrameReader in pieces of 1, 3, 5 bytes or all at once. They must come back in order with type,
 * id and body intact. A lone header whose length cannot be valid must leave nothing to read and
 * mark the reader corrupt.
 */
#include "editor/webview/WireMessage.h"

#include <gtest/gtest.h>

using namespace webview::wire;

TEST (WireMessage, MessagesSurviveArbitrarySplitting)
{
    const Message sent[] = {
        { Type::evaluate, 7, "1 + 1" },
        { Type::resource, 0xfffffffe, std::string ("text/html\0<p>", 13) },
        { Type::shutdown, 0, {} },
    };
    std::string stream;
    for (const auto& m : sent)
        stream += encode (m);

    for (std::size_t piece : { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 5 }, stream.size() })
    {
        SCOPED_TRACE (piece);
        FrameReader reader;
        std::vector<Message> received;

        for (std::size_t at = 0; at < stream.size(); at += piece)
        {
            reader.append (stream.data() + at, std::min (piece, stream.size() - at));
            // All complete frames are drained after each append, since one piece can finish
            // several.
            while (auto m = reader.next())
                received.push_back (*m);
        }

        ASSERT_EQ (received.size(), std::size (sent));
        for (std::size_t i = 0; i < received.size(); ++i)
        {
            EXPECT_EQ (received[i].type, sent[i].type);
            EXPECT_EQ (received[i].id, sent[i].id);
            EXPECT_EQ (received[i].body, sent[i].body);
        }
        EXPECT_FALSE (reader.isCorrupt());
    }
}

TEST (WireMessage, AnImpossibleLengthMarksTheStreamCorrupt)
{
    const std::string tooLarge ("\xff\xff\xff\x7f", 4);
    const std::string tooSmall ("\x02\x00\x00\x00", 4);

    // Each header arrives without a body, so it must be rejected on its length field alone.
    for (const auto& header : { tooLarge, tooSmall })
    {
        FrameReader reader;
        reader.append (header.data(), header.size());
        EXPECT_FALSE (reader.next().has_value());
        EXPECT_TRUE (reader.isCorrupt());
    }
}
