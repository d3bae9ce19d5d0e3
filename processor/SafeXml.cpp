#include "processor/SafeXml.h"

#include <cctype>
#include <string_view>

namespace
{
    constexpr int kHeaderBytes = 8;

    // Valid UTF-8 within the limits, and no document type: its entities may expand into
    // elements, recursively, and its external references would read other files.
    bool isSafeText (const char* text, size_t numBytes)
    {
        if (numBytes > SafeXml::kMaxBytes
             || ! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
            return false;

        const auto end = text + numBytes;
        if (std::count (text, end, '<') > SafeXml::kMaxTags)
            return false;

        const std::string_view doctype ("<!doctype");
        const auto sameIgnoringCase = [] (char a, char b) { return std::tolower ((unsigned char) a) == b; };
        return std::search (text, end, doctype.begin(), doctype.end(), sameIgnoringCase) == end;
    }
}

std::unique_ptr<juce::XmlElement> SafeXml::parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kHeaderBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto textLength = juce::jmin (sizeInBytes - kHeaderBytes, declaredLength);

    if (textLength <= 0 || ! isSafeText (bytes + kHeaderBytes, (size_t) textLength))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

std::unique_ptr<juce::XmlElement> SafeXml::parseFile (const juce::File& file)
{
    // Read at most one byte past the limit, so neither a huge file nor a device without an
    // end can hold us up.
    juce::FileInputStream stream (file);
    juce::MemoryBlock bytes;
    if (! stream.openedOk())
        return nullptr;

    stream.readIntoMemoryBlock (bytes, (ssize_t) (kMaxBytes + 1));
    const auto* text = static_cast<const char*> (bytes.getData());

    if (! isSafeText (text, bytes.getSize()))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (text, (int) bytes.getSize()));
}

bool SafeXml::hasNaNValue (const juce::ValueTree& tree)
{
    static const juce::Identifier valueID ("value");

    for (const auto& child : tree)
        if (child.hasProperty (valueID) && std::isnan ((float) child.getProperty (valueID)))
            return true;

    return false;
}
