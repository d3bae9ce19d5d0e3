/*
 * Turns a plain value into its parameter's normalised 0..1 value, then sets it so the host is
 * notified.
 */
#include "processor/PlainValue.h"

void PlainValue::set (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float plainValue)
{
    // Tone's range is -1..1 with no skew, so plain 0 becomes 0.5 here.
    if (auto* parameter = apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
