#include "editor/ResourceProvider.h"

#include "BinaryData.h"

namespace
{
struct MimeType
{
    const char* extension;
    const char* type;
};

constexpr MimeType kMimeTypes[] = {
    { "html",  "text/html" },
    { "js",    "text/javascript" },
    { "css",   "text/css" },
    { "png",   "image/png" },
    { "webp",  "image/webp" },
    { "jpg",   "image/jpeg" },
    { "jpeg",  "image/jpeg" },
    { "svg",   "image/svg+xml" },
    { "json",  "application/json" },
    { "woff2", "font/woff2" },
    { "woff",  "font/woff" },
};
constexpr const char* kFallbackMimeType = "application/octet-stream";
constexpr const char* kIndexFile = "index.html";

// The path under the root without scheme, host, query, fragment and leading slashes;
// "index.html" when nothing is left.
juce::String requestedFile (const juce::String& url)
{
    auto text = url;

    if (text.contains ("://"))
    {
        const auto afterScheme = text.fromFirstOccurrenceOf ("://", false, false);
        text = afterScheme.containsChar ('/') ? afterScheme.fromFirstOccurrenceOf ("/", false, false) : juce::String();
    }

    text = text.upToFirstOccurrenceOf ("?", false, false)
               .upToFirstOccurrenceOf ("#", false, false)
               .trimCharactersAtStart ("/");

    return text.isEmpty() ? juce::String (kIndexFile) : text;
}

// The resource-table name: the last path segment with every character that is neither
// a letter nor a digit turned into "_", as the table's generator names its entries.
juce::String resourceName (const juce::String& file)
{
    juce::String name;

    for (const auto c : file.fromLastOccurrenceOf ("/", false, false))
        name += juce::CharacterFunctions::isLetterOrDigit (c) ? c : static_cast<juce::juce_wchar> ('_');

    return name;
}

// By the text after the requested file's last dot (the whole file when it has none).
const char* mimeTypeFor (const juce::String& file)
{
    const auto extension = file.fromLastOccurrenceOf (".", false, false).toLowerCase();

    for (const auto& entry : kMimeTypes)
        if (extension == entry.extension)
            return entry.type;

    return kFallbackMimeType;
}
} // namespace

std::optional<webview::WebBrowserComponent::Resource> resourceForUrl (const juce::String& url)
{
    const auto file = requestedFile (url);
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName (file).toRawUTF8(), size);

    if (data == nullptr)
        return std::nullopt;

    webview::WebBrowserComponent::Resource resource;
    const auto* bytes = reinterpret_cast<const std::byte*> (data);
    resource.data.assign (bytes, bytes + size);
    resource.mimeType = mimeTypeFor (file);
    return resource;
}
