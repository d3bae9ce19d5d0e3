#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "processor/ParameterIDs.h"
#include "processor/PlainValue.h"
#include "processor/SafeXml.h"
#include "signal_chain/FilterCutoff.h"
#include "signal_chain/Smoothing.h"
#include "signal_chain/VectorClones.h"

#include <array>
#include <cmath>

namespace
{
    constexpr int kParameterVersion = 1;

    // What each circuit changes around the saturation stage.
    struct Voice
    {
        float toneOffset;         // added to Tone on the input tilt
        float lowpassHz;          // base cutoff of the circuit low-pass
        float lowpassModOctaves;  // octaves the cutoff rises per unit of stress
        bool steepLowpass;        // the high-cut side uses its steep slope
    };

    constexpr std::array<Voice, 5> kVoices { {
        { 0.0f,   16000.0f, 0.6f, false },  // Retro
        { 0.25f,  15000.0f, 0.6f, true  },  // Alien
        { -0.15f, 11000.0f, 0.7f, false },  // Tape
        { 0.1f,   14000.0f, 0.6f, false },  // Fuzz
        { 0.2f,   22000.0f, 0.0f, true  },  // Cold
    } };

    constexpr double kMixRampSeconds = 0.02;
    constexpr double kToneRampSeconds = 0.03;
    constexpr double kBypassRampSeconds = 0.015;
    constexpr double kCutoffRampSeconds = 0.005;
    constexpr float kCutoffStartHz = 20000.0f;
    constexpr float kMinCutoffHz = 200.0f;
    constexpr float kStressDecay = 0.6f;
    constexpr float kEnergyFloor = 1.0e-6f;      // start of both running means
    constexpr float kEnergyGate = 1.0e-8f;       // below this the match gain holds
    constexpr float kMinMatchGain = 0.25f;
    constexpr float kMaxMatchGain = 4.0f;
    constexpr double kLoudnessWindowSeconds = 0.4;   // time constant of both running means
    constexpr double kMaxVoiceCutoffPerRate = 0.49;  // the circuit low-pass stays below Nyquist

    // Level: 0.75 is unity gain; below it the control spans 60 dB down to silence, above it
    // 12 dB of boost over the top quarter.
    constexpr float kUnityLevel = 0.75f;
    constexpr float kLevelRangeBelowUnityDb = 60.0f;
    constexpr float kUpperLevelScale = 1.0f / (1.0f - kUnityLevel); // 4, exactly
    constexpr float kMaxLevelBoostDb = 12.0f;
    constexpr float kSilentLevelBelow = 0.001f;      // Level values under this mute the output

    // The emphasis shelves start to cut at this Drive and reach their full depth at Drive 1.
    constexpr float kShelfStartDrive = 0.2f;
    constexpr float kShelfDriveSpan = 0.8f;
    constexpr float kMaxShelfDb = 6.0f;
    constexpr float kDeEmphasisShare = 0.5f;         // the de-emphasis restores half the cut
    constexpr float kOutputTiltShare = -0.5f;        // the output tilt takes back half the Tone
    constexpr float kUnsetShelfGainDb = 999.0f;      // unlike any gain, so the next set rebuilds
    constexpr float kHighCutOctaveShift = 0.0f;      // the processor never moves the high cut

    constexpr float kSwitchOnFrom = 0.5f;            // a switch parameter's plain value reads on from here
    constexpr float kParameterStep = 0.001f;         // grid of every float parameter

    // Display texts.
    constexpr float kDriveDisplayScale = 10.0f;      // Drive 0..1 reads 0.0 .. 10.0
    constexpr float kPercent = 100.0f;
    constexpr float kFlatToneWithin = 0.01f;         // Tone this close to 0 reads "Flat"

    // Every per-channel stage, the dry delay included, is prepared for this many channels.
    constexpr int kChainChannels = 2;

    float blockPeak (const juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
            return 0.0f;
        return buffer.getMagnitude (0, buffer.getNumSamples());
    }

    void prepareShelf (LowShelf& shelf, const juce::dsp::ProcessSpec& spec)
    {
        shelf.sampleRate = spec.sampleRate;
        shelf.filters.prepare (spec);
        shelf.gainDb = kUnsetShelfGainDb;  // forces the rebuild below
        shelf.setGainDb (0.0f);
    }

    void runShelf (LowShelf& shelf, juce::AudioBuffer<float>& buffer)
    {
        // The duplicator has no filter for a channel beyond those it was prepared for; such a
        // channel passes through.
        const auto numChannels = (size_t) juce::jmin (buffer.getNumChannels(), kChainChannels);
        auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, numChannels);
        shelf.filters.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    float levelGain (float level)
    {
        if (level < kSilentLevelBelow)
            return 0.0f;
        return juce::Decibels::decibelsToGain (SorvexProcessor::levelToGainDb (level));
    }

    juce::String driveText (float value, int)
    {
        return juce::String (value * kDriveDisplayScale, 1);
    }

    juce::String toneText (float value, int)
    {
        if (value < -kFlatToneWithin)
            return "Dark " + juce::String (juce::roundToInt (std::abs (value) * kPercent)) + "%";
        if (value > kFlatToneWithin)
            return "Bright " + juce::String (juce::roundToInt (value * kPercent)) + "%";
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
        return juce::String (juce::roundToInt (value * kPercent)) + "%";
    }

    juce::String levelText (float value, int)
    {
        if (value < kSilentLevelBelow)
            return "-inf dB";
        return juce::String (SorvexProcessor::levelToGainDb (value), 1) + " dB";
    }

    juce::String reactText (float value, int)
    {
        const int percent = juce::roundToInt (value * kPercent);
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
                                                            juce::NormalisableRange<float> { start, end, kParameterStep, skew },
                                                            defaultValue,
                                                            attributes);
    }
}

SorvexProcessor::SorvexProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      presetManager (apvts)
{
    raw.drive  = apvts.getRawParameterValue (ParamID::drive);
    raw.tone   = apvts.getRawParameterValue (ParamID::tone);
    raw.filter = apvts.getRawParameterValue (ParamID::filter);
    raw.mix    = apvts.getRawParameterValue (ParamID::mix);
    raw.level  = apvts.getRawParameterValue (ParamID::level);
    raw.mode   = apvts.getRawParameterValue (ParamID::mode);
    raw.punish = apvts.getRawParameterValue (ParamID::punish);
    raw.react  = apvts.getRawParameterValue (ParamID::react);
    raw.bypass = apvts.getRawParameterValue (ParamID::bypass);
}

SorvexProcessor::~SorvexProcessor() = default;

const juce::String SorvexProcessor::getName() const { return "Quorvane Sorvex"; }

void SorvexProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Every stage is prepared for stereo whatever the bus layout; mono blocks use channel 0.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (0, maximumExpectedSamplesPerBlock), (juce::uint32) kChainChannels };

    preTilt.prepare (spec);
    prepareShelf (preShelf, spec);
    preFilter.prepare (spec);
    saturation.prepare (spec);
    prepareShelf (postShelf, spec);
    postTilt.prepare (spec);
    postFilter.prepare (spec);

    voiceLowpass.sampleRate = sampleRate;
    voiceLowpass.cutoff.reset (sampleRate, kCutoffRampSeconds);
    voiceLowpass.cutoff.setCurrentAndTargetValue (kCutoffStartHz);
    voiceLowpass.state[0] = voiceLowpass.state[1] = 0.0f;
    stress = 0.0f;

    latencySamples = saturation.getLatencySamples();
    setLatencySamples (latencySamples);

    prepareDryPath (spec);

    mixSmoothed.reset (sampleRate, kMixRampSeconds);
    levelSmoothed.reset (sampleRate, kMixRampSeconds);
    toneSmoothed.reset (sampleRate, kToneRampSeconds);
    filterSmoothed.reset (sampleRate, kToneRampSeconds);
    voiceToneSmoothed.reset (sampleRate, kToneRampSeconds);
    bypassSmoothed.reset (sampleRate, kBypassRampSeconds);
    hostBypassSmoothed.reset (sampleRate, kBypassRampSeconds);

    // Start on the current settings: the first block must not glide in from defaults.
    const auto settings = readParameters();
    const auto& voice = kVoices[(size_t) settings.circuit];

    bypassSmoothed.setCurrentAndTargetValue (settings.bypassTarget);
    hostBypassSmoothed.setCurrentAndTargetValue (0.0f);
    energyCoeff = (float) std::exp (-1.0 / (kLoudnessWindowSeconds * sampleRate));
    wetEnergy = kEnergyFloor;
    dryEnergy = kEnergyFloor;
    bypassMatchGain = 1.0f;

    mixSmoothed.setCurrentAndTargetValue (settings.mix);
    levelSmoothed.setCurrentAndTargetValue (settings.level);
    toneSmoothed.setCurrentAndTargetValue (settings.tone);
    filterSmoothed.setCurrentAndTargetValue (settings.filter);
    voiceToneSmoothed.setCurrentAndTargetValue (voice.toneOffset);

    const float shelfDb = shelfDbForDrive (settings.drive);
    preTilt.setTone (voice.toneOffset + settings.tone);
    postTilt.setTone (kOutputTiltShare * settings.tone);
    preShelf.setGainDb (-shelfDb);
    postShelf.setGainDb (kDeEmphasisShare * shelfDb);
    preFilter.setFilterLeft (settings.filter);
    postFilter.setFilterRight (settings.filter, voice.steepLowpass, kHighCutOctaveShift);
    saturation.setDrive (settings.drive, settings.circuit, settings.destroy, settings.react);
}

void SorvexProcessor::prepareDryPath (const juce::dsp::ProcessSpec& spec)
{
    // Sized for the announced block, so a host that keeps to it never makes the audio thread allocate.
    dryBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);

    dryDelay.prepare ((int) spec.numChannels, latencySamples);
}

void SorvexProcessor::releaseResources()
{
    preTilt.reset();
    preShelf.filters.reset();
    preFilter.reset();
    saturation.reset();
    postShelf.filters.reset();
    postTilt.reset();
    postFilter.reset();
    voiceLowpass.state[0] = voiceLowpass.state[1] = 0.0f;
}

void SorvexProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto settings = readParameters();
    setSmootherTargets (settings);
    const auto blockTone = advanceBlockSmoothers (buffer.getNumSamples());

    captureDry (buffer);
    applyInputTilt (buffer, blockTone);
    applyPreEmphasis (buffer, settings.drive);
    applyLowCut (buffer, blockTone);
    saturate (buffer, settings);
    applyDeEmphasis (buffer, settings.drive);
    applyOutputTilt (buffer, blockTone);
    applyHighCut (buffer, blockTone, settings.circuit);
    applyVoiceLowpass (buffer, settings.circuit);
    applyOutputStage (buffer);
    fadeInFromHostBypass (buffer);
    outputPeak.store (blockPeak (buffer), std::memory_order_relaxed);
}

void SorvexProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host keeps compensating our latency while it bypasses us, so the input still leaves
    // delayed by it. It goes through the dry path's delay, which thus sees every sample exactly
    // once whichever path runs: switching neither repeats nor drops one.
    captureDry (buffer);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, dryBuffer, ch, 0, buffer.getNumSamples());

    // The chain stands still meanwhile; the next processed block fades in from this signal.
    hostBypassSmoothed.setCurrentAndTargetValue (1.0f);
    outputPeak.store (blockPeak (buffer), std::memory_order_relaxed);
}

SorvexProcessor::BlockSettings SorvexProcessor::readParameters() const
{
    BlockSettings settings {};
    settings.drive  = raw.drive->load (std::memory_order_relaxed);
    settings.tone   = raw.tone->load (std::memory_order_relaxed);
    settings.filter = raw.filter->load (std::memory_order_relaxed);
    settings.mix    = raw.mix->load (std::memory_order_relaxed);
    settings.level  = raw.level->load (std::memory_order_relaxed);
    const float mode   = raw.mode->load (std::memory_order_relaxed);
    const float punish = raw.punish->load (std::memory_order_relaxed);
    settings.react  = raw.react->load (std::memory_order_relaxed);
    const float bypass = raw.bypass->load (std::memory_order_relaxed);

    // nearbyint rounds halves to even in the default rounding mode.
    settings.circuit = juce::jlimit (0, (int) kVoices.size() - 1, (int) std::nearbyint (mode));
    settings.destroy = punish >= kSwitchOnFrom;
    settings.bypassTarget = bypass >= kSwitchOnFrom ? 1.0f : 0.0f;
    return settings;
}

void SorvexProcessor::setSmootherTargets (const BlockSettings& settings)
{
    Smoothing::setTarget (toneSmoothed, settings.tone);
    Smoothing::setTarget (filterSmoothed, settings.filter);
    Smoothing::setTarget (mixSmoothed, settings.mix);
    Smoothing::setTarget (levelSmoothed, settings.level);
    Smoothing::setTarget (voiceToneSmoothed, kVoices[(size_t) settings.circuit].toneOffset);
    Smoothing::setTarget (bypassSmoothed, settings.bypassTarget);
}

SorvexProcessor::BlockTone SorvexProcessor::advanceBlockSmoothers (int numSamples)
{
    // Tone and FILTER move the filter coefficients, so they step once per block.
    return { toneSmoothed.skip (numSamples),
             filterSmoothed.skip (numSamples),
             voiceToneSmoothed.skip (numSamples) };
}

void SorvexProcessor::captureDry (const juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    inputPeak.store (blockPeak (buffer), std::memory_order_relaxed);

    // Only a block larger than any before allocates here.
    dryBuffer.setSize (numChannels, numSamples, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        float* dry = dryBuffer.getWritePointer (ch);

        // A channel beyond the delay's lines also bypasses the saturation stage, so it is
        // not delayed on either path.
        if (ch >= kChainChannels)
        {
            juce::FloatVectorOperations::copy (dry, in, numSamples);
            continue;
        }

        // The chain delays the processed signal by the saturation stage's latency; the dry
        // copy is delayed to match, continuously across blocks.
        dryDelay.process (ch, in, dry, numSamples);
    }
}

void SorvexProcessor::applyInputTilt (juce::AudioBuffer<float>& buffer, const BlockTone& blockTone)
{
    preTilt.setTone (blockTone.toneOffset + blockTone.tone);
    preTilt.process (buffer);
}

void SorvexProcessor::applyPreEmphasis (juce::AudioBuffer<float>& buffer, float drive)
{
    preShelf.setGainDb (-shelfDbForDrive (drive));
    runShelf (preShelf, buffer);
}

void SorvexProcessor::applyLowCut (juce::AudioBuffer<float>& buffer, const BlockTone& blockTone)
{
    preFilter.setFilterLeft (blockTone.filter);
    preFilter.process (buffer);
}

void SorvexProcessor::saturate (juce::AudioBuffer<float>& buffer, const BlockSettings& settings)
{
    saturation.setDrive (settings.drive, settings.circuit, settings.destroy, settings.react);
    saturation.process (buffer);
}

void SorvexProcessor::applyDeEmphasis (juce::AudioBuffer<float>& buffer, float drive)
{
    postShelf.setGainDb (kDeEmphasisShare * shelfDbForDrive (drive));
    runShelf (postShelf, buffer);
}

void SorvexProcessor::applyOutputTilt (juce::AudioBuffer<float>& buffer, const BlockTone& blockTone)
{
    postTilt.setTone (kOutputTiltShare * blockTone.tone);
    postTilt.process (buffer);
}

void SorvexProcessor::applyHighCut (juce::AudioBuffer<float>& buffer, const BlockTone& blockTone, int circuit)
{
    postFilter.setFilterRight (blockTone.filter, kVoices[(size_t) circuit].steepLowpass, kHighCutOctaveShift);
    postFilter.process (buffer);
}

SORVEX_VECTOR_CLONES
void SorvexProcessor::applyVoiceLowpass (juce::AudioBuffer<float>& buffer, int circuit)
{
    const auto& voice = kVoices[(size_t) circuit];
    auto& cutoff = voiceLowpass.cutoff;

    // Transients open the filter; the decay is per block.
    stress = juce::jmax (kStressDecay * stress, saturation.gateLevel.load (std::memory_order_relaxed));

    const float opened = voice.lowpassHz * std::exp2 (stress * voice.lowpassModOctaves);
    const float upperHz = (float) (kMaxVoiceCutoffPerRate * voiceLowpass.sampleRate);
    Smoothing::setTarget (cutoff, opened < kMinCutoffHz ? kMinCutoffHz : juce::jmin (opened, upperHz));

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0)
        return;

    if (numChannels == 0)
    {
        cutoff.skip (numSamples);
        return;
    }

    const float k = -juce::MathConstants<float>::twoPi / (float) voiceLowpass.sampleRate;
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    float y0 = voiceLowpass.state[0];
    float y1 = voiceLowpass.state[1];

    // The exponential is the cost here; it is only taken again when the cutoff has moved.
    float lastHz = -1.0f;
    float g = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float hz = cutoff.getNextValue();
        if (hz != lastHz)
        {
            lastHz = hz;
            g = 1.0f - std::exp (hz * k);
        }

        y0 = (left[i] - y0) * g + y0;
        left[i] = y0;

        if (right != nullptr)
        {
            y1 = (right[i] - y1) * g + y1;
            right[i] = y1;
        }
    }

    voiceLowpass.state[0] = y0;
    if (right != nullptr)
        voiceLowpass.state[1] = y1;
}

SORVEX_VECTOR_CLONES
void SorvexProcessor::applyOutputStage (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const float matchGain = bypassMatchGain;  // this block uses the match of the blocks before
    const float energyInput = 1.0f - energyCoeff;

    // sin, cos and the power of ten only change while their smoother moves.
    float lastMix = -1.0f, wetWeight = 0.0f, dryWeight = 1.0f;
    float lastLevel = -1.0f, gain = 0.0f;

    float* const* out = buffer.getArrayOfWritePointers();
    const float* const* dry = dryBuffer.getArrayOfReadPointers();

    // The running means in locals: as members, every store into the block could alias them,
    // and their chains would go through memory sample after sample.
    const float coeff = energyCoeff;
    float wet = wetEnergy, dryMean = dryEnergy;

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = mixSmoothed.getNextValue();
        if (m != lastMix)
        {
            lastMix = m;
            wetWeight = std::sin (m * juce::MathConstants<float>::halfPi);
            dryWeight = std::cos (m * juce::MathConstants<float>::halfPi);
        }

        const float l = levelSmoothed.getNextValue();
        if (l != lastLevel)
        {
            lastLevel = l;
            gain = levelGain (l);
        }

        const float b = bypassSmoothed.getNextValue();
        float mixedSum = 0.0f;
        float drySum = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = dry[ch][i];
            const float mixed = (x * dryWeight + out[ch][i] * wetWeight) * gain;
            out[ch][i] = mixed + b * (x * matchGain - mixed);
            mixedSum += mixed * mixed;
            drySum += x * x;
        }

        wet = coeff * wet + energyInput * mixedSum;
        dryMean = coeff * dryMean + energyInput * drySum;
    }

    wetEnergy = wet;
    dryEnergy = dryMean;

    if (dryEnergy > kEnergyGate && wetEnergy > kEnergyGate)
    {
        const float ratio = std::sqrt (wetEnergy / dryEnergy);
        bypassMatchGain = ratio < kMinMatchGain ? kMinMatchGain : juce::jmin (ratio, kMaxMatchGain);
    }
}

void SorvexProcessor::fadeInFromHostBypass (juce::AudioBuffer<float>& buffer)
{
    // Back from the host's bypass the chain resumes from the state it stopped in; the output
    // glides from the delayed input that the bypass passed instead of jumping to the chain.
    hostBypassSmoothed.setTargetValue (0.0f);
    if (! hostBypassSmoothed.isSmoothing())
        return;

    const int numChannels = buffer.getNumChannels();
    float* const* out = buffer.getArrayOfWritePointers();
    const float* const* dry = dryBuffer.getArrayOfReadPointers();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float h = hostBypassSmoothed.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
            out[ch][i] += h * (dry[ch][i] - out[ch][i]);
    }
}

double SorvexProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorvexProcessor::acceptsMidi() const { return false; }
bool SorvexProcessor::producesMidi() const { return false; }
bool SorvexProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* SorvexProcessor::createEditor()
{
    return new SorvexEditor (*this);
}

bool SorvexProcessor::hasEditor() const { return true; }

int SorvexProcessor::getNumPrograms() { return 1; }
int SorvexProcessor::getCurrentProgram() { return 0; }
void SorvexProcessor::setCurrentProgram (int) {}
const juce::String SorvexProcessor::getProgramName (int) { return {}; }
void SorvexProcessor::changeProgramName (int, const juce::String&) {}

void SorvexProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void SorvexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = SafeXml::parseStateBlob (data, sizeInBytes);
    const auto type = apvts.state.getType();
    if (xml == nullptr || ! xml->hasTagName (type.toString()))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid() || SafeXml::hasNaNValue (restored))
        return;

    // A root tag in other letter case is accepted, but the store keeps its own type, or
    // preset files and later states would no longer match it.
    juce::ValueTree state (type);
    state.copyPropertiesAndChildrenFrom (restored, nullptr);
    apvts.replaceState (state);
}

namespace
{
    // What an A/B slot holds: every parameter but Bypass, which A/B never switches.
    constexpr std::array<const char*, 8> kABParamIDs { ParamID::drive, ParamID::react, ParamID::tone,
                                                       ParamID::filter, ParamID::mix, ParamID::level,
                                                       ParamID::mode, ParamID::punish };
}

int SorvexProcessor::toggleAB()
{
    auto& left = abSnapshots[(size_t) abSlot];
    left.clear();
    for (const auto* id : kABParamIDs)
        left[id] = apvts.getRawParameterValue (id)->load();

    abSlot = 1 - abSlot;
    auto& entered = abSnapshots[(size_t) abSlot];

    // Entered for the first time: take a copy, so the first switch changes nothing audible.
    if (entered.empty())
        entered = left;
    else
        for (const auto& [id, value] : entered)
            PlainValue::set (apvts, id, value);

    return abSlot;
}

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
    if (level <= kUnityLevel)
        return (level / kUnityLevel - 1.0f) * kLevelRangeBelowUnityDb;
    return (level - kUnityLevel) * kUpperLevelScale * kMaxLevelBoostDb;
}

float SorvexProcessor::shelfDbForDrive (float drive)
{
    const float x = (drive - kShelfStartDrive) / kShelfDriveSpan;
    if (x < 0.0f)
        return 0.0f;
    return juce::jmin (x, 1.0f) * kMaxShelfDb;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorvexProcessor();
}
