#include "processor/PluginProcessor.h"

#include "processor/ParameterIDs.h"
#include "signal_chain/FilterCutoff.h"

namespace
{
    constexpr int kParameterVersion = 1;

    juce::String driveText (float value, int)
    {
        return juce::String (value * 10.0f, 1);
    }

    juce::String toneText (float value, int)
    {
        if (value < -0.01f)
            return "Dark " + juce::String (juce::roundToInt (std::abs (value) * 100.0f)) + "%";
        if (value > 0.01f)
            return "Bright " + juce::String (juce::roundToInt (value * 100.0f)) + "%";
        return "Flat";
    }

    juce::String filterText (float value, int)
    {
        if (value < FilterCutoff::lowCutEnd)
            return "Low Cut " + juce::String (juce::roundToInt (FilterCutoff::lowCutHz (value))) + "Hz";
        if (value > FilterCutoff::highCutStart)
            return "High Cut " + juce::String (juce::roundToInt (FilterCutoff::highCutHz (value))) + "Hz";
        return "Bypass";
    }

    juce::String mixText (float value, int)
    {
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";
    }

    juce::String levelText (float value, int)
    {
        if (value < 0.001f)
            return "-inf dB";
        return juce::String (SorvexProcessor::levelToGainDb (value), 1) + " dB";
    }

    juce::String reactText (float value, int)
    {
        const int percent = juce::roundToInt (value * 100.0f);
        if (percent == 0)
            return "Off";
        return percent > 0 ? "+" + juce::String (percent) : juce::String (percent);
    }

    using TextFunction = juce::String (*) (float, int);

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                          float start, float end, float skew,
                                                          float defaultValue, TextFunction text,
                                                          std::optional<juce::String> label)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (text);
        if (label.has_value())
            attributes = attributes.withLabel (*label);

        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kParameterVersion },
                                                            name,
                                                            juce::NormalisableRange<float> { start, end, 0.001f, skew },
                                                            defaultValue,
                                                            attributes);
    }
}

SorvexProcessor::SorvexProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
}

SorvexProcessor::~SorvexProcessor() = default;

const juce::String SorvexProcessor::getName() const { return "Quorvane Sorvex"; }

void SorvexProcessor::prepareToPlay (double, int) {}

void SorvexProcessor::releaseResources() {}

void SorvexProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

double SorvexProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorvexProcessor::acceptsMidi() const { return false; }
bool SorvexProcessor::producesMidi() const { return false; }
bool SorvexProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* SorvexProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool SorvexProcessor::hasEditor() const { return true; }

int SorvexProcessor::getNumPrograms() { return 1; }
int SorvexProcessor::getCurrentProgram() { return 0; }
void SorvexProcessor::setCurrentProgram (int) {}
const juce::String SorvexProcessor::getProgramName (int) { return {}; }
void SorvexProcessor::changeProgramName (int, const juce::String&) {}

void SorvexProcessor::getStateInformation (juce::MemoryBlock&) {}
void SorvexProcessor::setStateInformation (const void*, int) {}

bool SorvexProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorValueTreeState::ParameterLayout SorvexProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    parameters.push_back (makeFloat (ParamID::drive,  "DRIVE",  0.0f, 1.0f, 0.4f, 0.0f,  driveText,  ""));
    parameters.push_back (makeFloat (ParamID::tone,   "TONE",  -1.0f, 1.0f, 1.0f, 0.0f,  toneText,   ""));
    parameters.push_back (makeFloat (ParamID::filter, "FILTER", 0.0f, 1.0f, 1.0f, 0.5f,  filterText, ""));
    parameters.push_back (makeFloat (ParamID::mix,    "MIX",    0.0f, 1.0f, 1.0f, 1.0f,  mixText,    "%"));
    parameters.push_back (makeFloat (ParamID::level,  "LEVEL",  0.0f, 1.0f, 1.0f, 0.75f, levelText,  "dB"));
    parameters.push_back (makeFloat (ParamID::react,  "REACT", -1.0f, 1.0f, 1.0f, 0.0f,  reactText,  std::nullopt));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { ParamID::mode, kParameterVersion }, "CIRCUIT",
        juce::StringArray { "Retro", "Alien", "Tape", "Fuzz", "Cold" }, 0));
    parameters.push_back (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParamID::bypass, kParameterVersion }, "BYPASS", false));
    parameters.push_back (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParamID::punish, kParameterVersion }, "DESTROY", false));

    return { parameters.begin(), parameters.end() };
}

float SorvexProcessor::levelToGainDb (float level)
{
    if (level <= 0.75f)
        return (level / 0.75f - 1.0f) * 60.0f;
    return (level - 0.75f) * 4.0f * 12.0f;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorvexProcessor();
}
