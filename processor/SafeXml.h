#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Parsing of XML that comes from outside (a host's state blob, a preset file). Anything that
// could exhaust memory or the stack, or feed a parameter a NaN, is refused before it is used.
namespace SafeXml
{
    // Larger than any state or preset this plug-in writes, by orders of magnitude.
    inline constexpr size_t kMaxBytes = 1 << 20;

    // Every element needs a '<' of its own once document types are refused, so this bounds
    // the recursion depth of parsing, converting and freeing the tree: small enough for a
    // host thread with a 64 KB stack, far above the dozen tags of a real state.
    inline constexpr int kMaxTags = 256;

    // The element in a state blob wrapped by AudioProcessor::copyXmlToBinary, or nullptr.
    std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

    // The element in a UTF-8 XML file, or nullptr.
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

    // True when a direct child carries a "value" that reads as NaN, which no range can limit.
    bool hasNaNValue (const juce::ValueTree& tree);
}
