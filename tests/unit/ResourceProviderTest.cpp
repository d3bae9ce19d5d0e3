/*
 * Checks that resourceForUrl turns a URL into one of the page's bundled files plus a MIME type, or
 * an empty optional when no file matches. Each URL in the table is judged by the bytes served for
 * its bare canonical name, so the table only pins which file a URL resolves to. The canonical
 * names themselves are checked against each file's leading bytes, and a last test requires every
 * call to hand back data the caller may change freely.
 */
#include "editor/ResourceProvider.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Clamps to the data size so a short resource yields a shorter string instead of reading past its
// end; the result is only compared against leading magic bytes or searched as text.
std::string textOf (const webview::WebBrowserComponent::Resource& resource, std::size_t length)
{
    const auto n = std::min (length, resource.data.size());
    return std::string (reinterpret_cast<const char*> (resource.data.data()), n);
}

// One row of the URL table; a null servedFile also means mimeType is unused.
struct UrlCase
{
    const char* url;
    const char* servedFile;   // the canonical request whose bytes must come back; nullptr: nothing
    const char* mimeType;
};

// The cases show that the name is taken after the last slash of the whole string, query included,
// before query and fragment are cut: the `next=` URL resolves to space.js, "index.html/" ends in
// an empty name and finds nothing, and names match case-sensitively.
constexpr UrlCase kUrlCases[] = {
    { "",                                                  "index.html",  "text/html" },
    { "/",                                                 "index.html",  "text/html" },
    { "/index.html?x=1#top",                               "index.html",  "text/html" },
    { "index.html#frag?notquery",                          "index.html",  "text/html" },
    { "sorvex://localhost/assets/sorvex_shell.png",        "sorvex_shell.png", "image/png" },
    { "https://example.com/assets/sorvex_idle.webp?v=2",   "sorvex_idle.webp", "image/webp" },
    { "sorvex://localhost",                                "index.html",  "text/html" },
    { "sorvex://localhost/",                               "index.html",  "text/html" },
    { "///knobs.js",                                       "knobs.js",    "text/javascript" },
    { "assets/knobs.js",                                   "knobs.js",    "text/javascript" },
    { "/a/b/knobs.js",                                     "knobs.js",    "text/javascript" },
    { "space.js",                                          "space.js",    "text/javascript" },
    { "index-html",                                        "index.html",  "application/octet-stream" },
    { "index html",                                        "index.html",  "application/octet-stream" },
    { "/knobs.js?next=sorvex://localhost/space.js",        "space.js",    "text/javascript" },
    { "index.html/",                                       nullptr,       nullptr },
    { "Knobs.js",                                          nullptr,       nullptr },
    { "knobs.JS",                                          nullptr,       nullptr },
    { "missing.js",                                        nullptr,       nullptr },
    { "/index.html?next=http://host/missing.js",           nullptr,       nullptr },
};
} // namespace

TEST (ResourceProvider, ServesEachUrlAsTheNamedFileWithItsMimeType)
{
    for (const auto& c : kUrlCases)
    {
        SCOPED_TRACE (c.url);
        // Looked up in full, not through a canonical name.
        const auto resource = resourceForUrl (c.url);

        if (c.servedFile == nullptr)
        {
            EXPECT_FALSE (resource.has_value());
            continue;
        }

        ASSERT_TRUE (resource.has_value());
        // Comparing with the canonical lookup keeps the table free of file contents; only the
        // choice of file is tested here.
        const auto canonical = resourceForUrl (c.servedFile);
        ASSERT_TRUE (canonical.has_value());
        EXPECT_EQ (resource->data, canonical->data);
        EXPECT_EQ (resource->mimeType, juce::String (c.mimeType));
    }
}

TEST (ResourceProvider, CanonicalNamesServeThePageFiles)
{
    const auto page = resourceForUrl ("index.html");
    const auto shell = resourceForUrl ("sorvex_shell.png");
    const auto sprite = resourceForUrl ("sorvex_idle.webp");
    const auto knobs = resourceForUrl ("knobs.js");
    const auto space = resourceForUrl ("space.js");
    ASSERT_TRUE (page && shell && sprite && knobs && space);

    // The page is only required to contain an html tag, in any case, within its first 4096 bytes.
    EXPECT_NE (juce::String (textOf (*page, 4096)).indexOfIgnoreCase ("<html"), -1);
    // The shell must begin with the eight-byte PNG signature, and the sprite must be a RIFF
    // container of type WEBP at bytes 8 to 11.
    EXPECT_EQ (textOf (*shell, 8), std::string ("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ (textOf (*sprite, 4), "RIFF");
    EXPECT_EQ (textOf (*sprite, 12).substr (8), "WEBP");
    EXPECT_FALSE (knobs->data.empty());
    EXPECT_FALSE (space->data.empty());
    // Distinct contents show the two script names are not served from one file.
    EXPECT_NE (knobs->data, space->data);
}

TEST (ResourceProvider, EveryRequestGetsItsOwnCopy)
{
    auto first = resourceForUrl ("knobs.js");
    ASSERT_TRUE (first.has_value() && ! first->data.empty());
    // Changing the first result must not reach the second, so each call returns its own copy of
    // the bytes.
    first->data[0] = std::byte { 0 };

    const auto second = resourceForUrl ("knobs.js");
    ASSERT_TRUE (second.has_value());
    EXPECT_NE (second->data[0], std::byte { 0 });
}
