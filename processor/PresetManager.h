#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The preset store: factory presets compiled in, user presets as XML files in a per-user
// folder. The current preset's name lives in the parameter state as "presetName", so it
// travels with the host's project. Message thread only.
class PresetManager
{
public:
    struct FactoryPreset
    {
        const char* name;
        float drive;   // plain values, as the parameters take them
        float react;
        float tone;
        float filter;
        float mix;
        float level;
        int mode;      // circuit index: 0 Retro, 1 Alien, 2 Tape, 3 Fuzz, 4 Cold
    };

    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    static const std::vector<FactoryPreset>& getFactoryPresets();
    static juce::File getUserPresetDirectory();

    // The user file for a name, or an empty File when the name would lead anywhere but
    // directly into the user folder.
    juce::File fileForName (const juce::String& name) const;

    juce::StringArray getFactoryNames() const;
    juce::StringArray getUserNames() const;
    juce::String getCurrentName() const;
    void setCurrentName (const juce::String& name);

    // Each returns false, and leaves the parameters and the current name alone, on failure.
    bool loadPreset (const juce::String& name);
    bool savePreset (const juce::String& name);
    bool deletePreset (const juce::String& name, bool moveToTrash);
    bool stepPreset (int delta);

private:
    static const FactoryPreset* findFactoryPreset (const juce::String& name);
    void applyFactoryPreset (const FactoryPreset& preset);
    juce::ValueTree readUserPreset (const juce::File& file) const;
    void applyUserPreset (const juce::ValueTree& preset);

    juce::AudioProcessorValueTreeState& apvts;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
