#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace PlainValue
{
    // Sets a parameter from a plain value through its own range, outside any gesture, so the
    // host and the store's listeners hear one change. An unknown identifier is skipped.
    void set (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float plainValue);
}
