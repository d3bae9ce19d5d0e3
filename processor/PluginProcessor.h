#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "processor/PresetManager.h"
#include "signal_chain/BandFilter.h"
#include "signal_chain/LowShelf.h"
#include "signal_chain/SampleDelay.h"
#include "signal_chain/SaturationStage.h"
#include "signal_chain/TiltEQ.h"

#include <array>
#include <atomic>
#include <map>

class SorvexProcessor final : public juce::AudioProcessor
{
public:
    SorvexProcessor();
    ~SorvexProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    // The host's own bypass: the input delayed by the reported latency, nothing else.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // LEVEL (0..1) to gain in dB: 0 -> -60, 0.75 -> 0, 1 -> +12. Not clamped.
    static float levelToGainDb (float level);

    // Depth of the emphasis shelves in dB for a Drive value: flat up to 0.2, 6 dB at 1.
    static float shelfDbForDrive (float drive);

    // Stores the current settings in the active A/B slot and recalls the other one; a slot
    // entered for the first time takes a copy instead. Returns the new slot. Message thread.
    int toggleAB();

    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;

private:
    // The signal chain, in processing order.
    TiltEQ preTilt;          // Tone plus the circuit's tone offset
    LowShelf preShelf;       // pre-emphasis: cut as Drive rises
    BandFilter preFilter;    // low-cut side of FILTER

public:
    SaturationStage saturation; // the editor reads its hit and gate levels

private:
    LowShelf postShelf;      // de-emphasis: half the cut restored
    TiltEQ postTilt;         // minus half the Tone
    BandFilter postFilter;   // high-cut side of FILTER

    // One-pole low-pass after the chain whose cutoff opens with the saturation stage's
    // transients; its cutoff glides per sample.
    struct VoiceLowpass
    {
        double sampleRate = 44100.0;                  // Hz
        juce::SmoothedValue<float> cutoff;            // Hz, 5 ms linear ramp
        float state[2] = { 0.0f, 0.0f };              // channels 0 and 1
    };

    VoiceLowpass voiceLowpass;
    float stress = 0.0f;                              // decaying maximum of the gate level, 0..1
    int latencySamples = 0;                           // chain latency, host samples

    juce::AudioBuffer<float> dryBuffer;               // this block's dry signal, latency-aligned
    SampleDelay dryDelay;                             // delays the dry copy by the chain latency

    juce::SmoothedValue<float> mixSmoothed;           // 0 dry .. 1 processed, 20 ms
    juce::SmoothedValue<float> levelSmoothed;         // Level 0..1, 20 ms
    juce::SmoothedValue<float> toneSmoothed;          // Tone -1..1, 30 ms, advanced per block
    juce::SmoothedValue<float> filterSmoothed;        // FILTER 0..1, 30 ms, advanced per block
    juce::SmoothedValue<float> voiceToneSmoothed;     // circuit tone offset, 30 ms, advanced per block
    juce::SmoothedValue<float> bypassSmoothed;        // 0 processed .. 1 bypassed, 15 ms
    juce::SmoothedValue<float> hostBypassSmoothed;    // 1 in the host's bypass .. 0 processed, 15 ms on return

    // Loudness match for Bypass: 400 ms running means of the squared blend and dry signal.
    float wetEnergy = 1.0e-6f;
    float dryEnergy = 1.0e-6f;
    float energyCoeff = 0.999f;                       // one-pole coefficient of both means
    float bypassMatchGain = 1.0f;                     // 0.25..4, applied to the bypassed dry signal

public:
    // Largest absolute sample of the last block, for the editor's meters.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

private:
    // The parameter store's raw values, looked up once so the audio thread never builds a string.
    struct RawParameters
    {
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* tone = nullptr;
        std::atomic<float>* filter = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* level = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* punish = nullptr;
        std::atomic<float>* react = nullptr;
        std::atomic<float>* bypass = nullptr;
    };

    // One block's parameter values, in plain units, with the derived circuit and switches.
    struct BlockSettings
    {
        float drive, tone, filter, mix, level, react;
        int circuit;
        bool destroy;
        float bypassTarget;
    };

    // The block-rate smoothed values, held for the whole block.
    struct BlockTone
    {
        float tone, filter, toneOffset;
    };

    BlockSettings readParameters() const;
    void setSmootherTargets (const BlockSettings&);
    BlockTone advanceBlockSmoothers (int numSamples);
    void captureDry (const juce::AudioBuffer<float>&);
    void applyInputTilt (juce::AudioBuffer<float>&, const BlockTone&);
    void applyPreEmphasis (juce::AudioBuffer<float>&, float drive);
    void applyLowCut (juce::AudioBuffer<float>&, const BlockTone&);
    void saturate (juce::AudioBuffer<float>&, const BlockSettings&);
    void applyDeEmphasis (juce::AudioBuffer<float>&, float drive);
    void applyOutputTilt (juce::AudioBuffer<float>&, const BlockTone&);
    void applyHighCut (juce::AudioBuffer<float>&, const BlockTone&, int circuit);
    void applyVoiceLowpass (juce::AudioBuffer<float>&, int circuit);
    void applyOutputStage (juce::AudioBuffer<float>&);
    void fadeInFromHostBypass (juce::AudioBuffer<float>&);

    void prepareDryPath (const juce::dsp::ProcessSpec&);

    RawParameters raw;

    // The A/B slots' settings (plain values of every parameter but Bypass), each empty until
    // the slot is first left or entered. Kept only while the processor lives.
    std::array<std::map<juce::String, float>, 2> abSnapshots;

public:
    int abSlot = 0;                                   // active A/B slot: 0 A, 1 B

private:
    friend struct SorvexProcessorProbe; // lets the tests look at the chain's settings
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorvexProcessor)
};
