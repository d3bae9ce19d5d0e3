#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

// Points HOME (and with it the user application-data folder) and the working directory at a
// fresh temporary folder for the lifetime of a test, so no test touches the real user folder.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        root.createDirectory();
        savedHome = readVariable ("HOME");
        savedConfig = readVariable ("XDG_CONFIG_HOME");
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        workDir.createDirectory();
        workDir.setAsCurrentWorkingDirectory();
    }

    ~TemporaryHome()
    {
        savedWorkDir.setAsCurrentWorkingDirectory();
        restoreVariable ("HOME", savedHome);
        restoreVariable ("XDG_CONFIG_HOME", savedConfig);
        root.deleteRecursively();
    }

    const juce::File root { juce::File::createTempFile ("sorvex-home") };
    const juce::File workDir { root.getChildFile ("work") };

private:
    static std::optional<std::string> readVariable (const char* name)
    {
        if (const char* value = std::getenv (name))
            return std::string (value);
        return std::nullopt;
    }

    static void restoreVariable (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    const juce::File savedWorkDir { juce::File::getCurrentWorkingDirectory() };
    std::optional<std::string> savedHome, savedConfig;
};

// Everything a rejected preset or state must leave alone: each parameter's normalised value
// and the current preset name.
struct ProcessorSnapshot
{
    explicit ProcessorSnapshot (SorvexProcessor& processor)
        : name (processor.presetManager.getCurrentName())
    {
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
    }

    bool operator== (const ProcessorSnapshot&) const = default;

    juce::String name;
    std::vector<float> values;
};

inline void setPlain (SorvexProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float plain (SorvexProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Every file under the temporary home that lies elsewhere than directly in the preset folder.
inline juce::StringArray filesOutsidePresetFolder (const TemporaryHome& home)
{
    juce::StringArray outside;
    for (const auto& file : home.root.findChildFiles (juce::File::findFiles, true, "*"))
        if (file.getParentDirectory() != PresetManager::getUserPresetDirectory())
            outside.add (file.getFullPathName());
    return outside;
}

// Every parameter holds a finite normalised value inside its range.
inline bool parametersInRange (SorvexProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            return false;
    }
    return true;
}
