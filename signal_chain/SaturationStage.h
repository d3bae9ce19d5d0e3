#pragma once

#include "signal_chain/HalfBandOversampler.h"
#include "signal_chain/VectorClones.h"
#include "signal_chain/VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// The drive stage: an oversampled waveshaper voiced by one of five circuits (0 Retro,
// 1 Alien, 2 Tape, 3 Fuzz, 4 Cold), a drive amount, the Destroy switch and React.
// Publishes two meter levels per block for the editor.
class SaturationStage
{
public:
    // The sixteen smoothed shaping values; paramFields below gives the smoothers' order.
    struct Params
    {
        float driveGain = 0.0f;     // linear gain before the shaper
        float makeupGain = 0.0f;    // linear output compensation
        float ceiling = 0.0f;       // positive clip level
        float asymmetry = 0.0f;     // negative clip level is (1 - asymmetry) x ceiling
        float softness = 0.0f;      // 0 hard clip .. 1 tanh
        float bias = 0.0f;          // static bias, in ceilings
        float dynamicBias = 0.0f;   // bias per unit of drive envelope, in ceilings
        float fold = 0.0f;          // sine wavefolder amount
        float rectify = 0.0f;       // full-wave rectifier amount
        float ringMod = 0.0f;       // sine amplitude modulation depth
        float feedback = 0.0f;      // previous shaped sample added to the bias
        float transientDry = 0.0f;  // clean input added on transients
        float gainCap = 0.0f;       // largest small-signal gain driveGain x makeupGain
        float slew = 0.0f;          // blend of the slew-limited signal
        float crush = 0.0f;         // blend of the sample-and-hold quantised signal
        float react = 0.0f;         // React amount, -1..1
    };

    static constexpr int numParams = 16;

    // Every Params field in the order of the smoothers (its declaration order): the one list
    // that setting targets, reading the smoothers and the tests all walk.
    static constexpr std::array<float Params::*, numParams> paramFields {
        &Params::driveGain, &Params::makeupGain, &Params::ceiling, &Params::asymmetry,
        &Params::softness, &Params::bias, &Params::dynamicBias, &Params::fold,
        &Params::rectify, &Params::ringMod, &Params::feedback, &Params::transientDry,
        &Params::gainCap, &Params::slew, &Params::crush, &Params::react
    };

    // Per-channel memories (cleared by prepare and reset) and fixed trims that make the
    // two channels differ slightly.
    struct ChannelState
    {
        float rectPrev = 0.0f;      // previous absolute rectifier input
        float rectHp = 0.0f;        // rectifier high-pass state
        float lastOut = 0.0f;       // previous shaped sample
        float slewState = 0.0f;     // slew limiter output
        float holdValue = 0.0f;     // held quantised sample
        float dcX1 = 0.0f;          // DC blocker previous input
        float dcY1 = 0.0f;          // DC blocker previous output
        float limitEnv = 0.0f;      // output limiter envelope
        float biasTrim = 1.0f;      // factor on the bias
        float softTrim = 1.0f;      // factor on the softness
        float ceilingTrim = 1.0f;   // factor on the ceiling
    };

    SaturationStage();
    ~SaturationStage();

    // Builds the oversampler for the given rate, block size and channels and readies every member; ends at the drive-0
    // Retro voicing with no ramp running.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Drive 0..1, circuit 0..4, Destroy, React -1..1 (all clamped). Once per block.
    void setDrive (float drive, int circuit, bool destroy, float react);

    // Clears the oversampler and every memory; smoothers jump to their targets.
    void reset();

    // Ends every ramp at its target.
    void snapSmoothers();

    // Latency added by the oversampler, in host samples (0 before prepare).
    int getLatencySamples() const;

    // Processes the buffer in place. A buffer longer than the prepared block size is run in
    // pieces of that size; channels beyond the prepared count pass through untouched.
    void process (juce::AudioBuffer<float>& buffer);

    // The waveshaper for one oversampled sample of one channel.
    float shapeSample (float x, ChannelState& state, const Params& p, float dg, float lfo,
                       float e, float tr, float g, bool tick);

    // Peak limiter: the envelope jumps to a louder |x| and otherwise decays by 0.9997 per sample.
    static float softOutputLimit (float x, float& envelope);

private:
    friend struct SaturationStageProbe;

    // tanh over a short array, in place: the steady loop's vector one, or the library's when
    // a test holds the steady loop to the per-sample one.
    using ArrayTanh = void (*) (float* values, size_t count);
    // A function of four values in a register: the feedback loop's vector tanh and sine, or
    // the library's.
    using FourInRegister = VectorMath::Floats4 (*) (VectorMath::Floats4 values);

    Params nextParams();
    bool anySmoothing() const;
    void clearMemories();
    void publishLevels (float gateSum, size_t numOversampled);
    float shapeBlock (juce::dsp::AudioBlock<float>& block, size_t numShaped, double lfoInc, float gateSum);
    // Sample by sample while any smoother ramps; returns where the ramps ended.
    size_t shapeRamping (float* const* channels, size_t numShaped, size_t begin, size_t end, double lfoInc, float& gateSum);
    // The same results for samples over which the shaping values stay put, computed faster.
    template <size_t numShaped>
    SORVEX_VECTOR_CLONES
    float shapeSteady (float* const* channels, size_t begin, size_t end, const Params& p, double lfoInc, float gateSum,
                       ArrayTanh tanhOf);
    template <size_t numShaped>
    SORVEX_VECTOR_CLONES
    void shapeStretch (float* const* channels, size_t start, size_t count, const Params& p, const float* driveGains,
                       const float* lfos, const float* envs, const float* gains, const float* dryGains, const bool* ticks,
                       ArrayTanh tanhOf);

    std::unique_ptr<HalfBandOversampler> oversampler;  // up- and down-sampler
    int maxBlockSize = 0;                  // host samples the oversampler is sized for
    double sampleRate = 44100.0;           // host rate, Hz
    double oversampledRate = 176400.0;     // factor x sampleRate, Hz
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numParams> smoothers; // one per Params field
    float slewStep = 1.0f;                 // largest slew-limiter change per oversampled sample
    float holdRateHz = 48000.0f;           // base rate of the sample-and-hold clock, Hz
    float quantStep = 0.0f;                // quantiser step of the held value
    float fastAttack = 0.0f, fastRelease = 0.0f;   // one-pole coefficients, fast transient envelope
    float slowAttack = 0.0f, slowRelease = 0.0f;   // slow transient envelope
    float envAttack = 0.0f, envRelease = 0.0f;     // drive envelope
    float ceilAttack = 0.0f, ceilRelease = 0.0f;   // ceiling envelope
    float reactAttack = 0.0f, reactRelease = 0.0f; // React envelope
    float dcPole = 0.999f;                 // output DC blocker pole (10 Hz)
    float rectPole = 0.998f;               // rectifier high-pass pole (30 Hz)
    float env = 0.0f;                      // drive envelope, 0..1
    float fastEnv = 0.0f;                  // fast transient envelope
    float slowEnv = 0.0f;                  // slow transient envelope
    float ceilEnv = 0.0f;                  // level relative to the ceiling, 0..1
    float reactEnv = 0.0f;                 // React envelope, 0..1
    double holdPhase = 1.0;                // sample-and-hold clock phase, cycles
    std::array<ChannelState, 2> channelStates; // 0 left, 1 right
    double lfoPhase = 0.0;                 // ring-modulation oscillator phase, radians
    // Keeps shapeRamping going for whole blocks even with no ramp running, so a test can hold
    // the steady loop against it. Only the test probe sets it.
    bool perSampleOnly = false;
    // Gives the steady loop the library's tanh, exp and sines instead of the vector ones, so a test can
    // hold it to the per-sample loop bit for bit whatever the C library. Only the test probe sets it.
    bool libraryMaths = false;
    // Whether most of the feedback loop's last stretch was in VectorMath::inShortTanhRange.
    bool shortRangeLastTime = false;

public:
    std::atomic<float> gateLevel { 0.0f }; // mean transient measure of the last block, 0..1
    std::atomic<float> hitLevel { 0.0f };  // drive envelope at the end of the last block, 0..1
};
