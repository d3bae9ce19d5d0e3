#include "signal_chain/SaturationStage.h"

#include "signal_chain/PhaseSine.h"
#include "signal_chain/Smoothing.h"
#include "signal_chain/VectorClones.h"
#include "signal_chain/VectorExp.h"
#include "signal_chain/VectorMath.h"
#include "signal_chain/VectorSine.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
    constexpr int kNumCircuits = 5;
    constexpr int kNumCorrPoints = 8;

    // Output correction per circuit (rows) over the drive breakpoints (columns), in dB:
    // evens out the loudness the shaping leaves behind.
    constexpr float kCorrDrive[kNumCorrPoints] = { 0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1.0f };
    constexpr float kCorrDb[kNumCircuits][kNumCorrPoints] = {
        { 0.1f, -0.8f, -0.5f, -0.6f, 0.4f, 0.7f, 1.1f, 1.5f },     // Retro
        { 2.0f, 1.1f, 1.0f, 2.0f, 4.1f, 6.5f, 6.5f, 6.5f },        // Alien
        { -0.8f, -1.1f, -1.5f, -2.9f, -3.0f, -2.9f, -2.7f, -2.5f }, // Tape
        { -0.4f, 1.1f, 2.9f, 3.6f, 4.6f, 5.5f, 6.5f, 6.5f },       // Fuzz
        { 1.6f, 0.6f, -1.0f, -2.0f, -1.9f, -1.7f, -1.5f, -1.1f },  // Cold
    };

    enum Circuit { retro, alien, tape, fuzz, cold };

    constexpr double kRampSeconds = 0.008;
    constexpr double kFourTimesUpToHz = 50000.0; // host rates above oversample two times
    constexpr float kDestroyDriveDb = 14.0f;
    constexpr float kDestroyOutputGain = 1.4125376f; // +3 dB
    constexpr float kLimiterRelease = 0.9997f;       // per oversampled sample
    constexpr size_t kStretchLength = 64; // oversampled samples whose envelopes are run ahead at a time

    // Envelope time constants, in seconds.
    constexpr double kFastAttackSeconds = 0.0005, kFastReleaseSeconds = 0.02;
    constexpr double kSlowAttackSeconds = 0.02, kSlowReleaseSeconds = 0.15;
    constexpr double kDriveAttackSeconds = 0.002, kDriveReleaseSeconds = 0.12;
    constexpr double kCeilingAttackSeconds = 0.0002, kCeilingReleaseSeconds = 0.4;
    constexpr double kReactAttackSeconds = 0.003, kReactReleaseSeconds = 0.15;

    // Corners of the output DC blocker and of the rectifier's high-pass, in radians per second.
    constexpr double kDcBlockRadians = juce::MathConstants<double>::twoPi * 10.0;   // 10 Hz
    constexpr double kRectifierRadians = juce::MathConstants<double>::twoPi * 30.0; // 30 Hz

    // Fixed trims of the right channel (the left one's are 1), so the two differ slightly.
    constexpr float kRightBiasTrim = 1.005f, kRightSoftTrim = 0.995f, kRightCeilingTrim = 0.995f;

    // React: off at or below the threshold; at full React the drive gain is scaled by
    // exp (+-kReactRangeNepers), about 12 dB, as the React envelope moves from kReactNeutral
    // (no change) to 1.
    constexpr float kReactThreshold = 0.001f;
    constexpr float kReactRangeNepers = 1.381548f;
    constexpr float kReactNeutral = 0.35f;
    constexpr float kReactSpan = 0.65f; // 1 - kReactNeutral

    // Small-signal gain cap: held below kGainCapKnee of the ceiling, released by its top.
    constexpr float kGainCapKnee = 0.3f;
    constexpr float kGainCapSpan = 0.7f; // 1 - kGainCapKnee
    constexpr float kGainCap = 2.51f, kDestroyGainCap = 5.01f; // linear, about 8 and 14 dB
    constexpr float kTransientFloor = 0.01f; // keeps the transient measure finite in silence

    // Makeup: the compensation halves once the drive gain is kMakeupHalvingExcess above unity.
    constexpr float kMakeupHalvingExcess = 39.0f;

    // Slew limit: kSlewRatePerSecond full scales per second at drive 0, kSlewDriveRatio of it at drive 1.
    constexpr double kSlewRatePerSecond = 60000.0;
    constexpr double kSlewDriveRatio = 1.0 / 12.0;

    // Sample-and-hold clock: kHoldRateHz at drive 0, kHoldDriveOctaves lower at drive 1, along
    // d^kHoldDriveCurve; it runs at kHoldEnvelopeShare x the rate plus its floor with the drive envelope.
    constexpr float kHoldRateHz = 48000.0f;
    constexpr float kHoldDriveOctaves = 3.0f;
    constexpr float kHoldDriveCurve = 1.3f;
    constexpr double kHoldEnvelopeShare = 0.65, kHoldFloorShare = 0.35;

    // Quantiser: kQuantBits signed bits across the ceiling at drive 0, kQuantDriveBits fewer
    // at drive 1, along d^kQuantDriveCurve.
    constexpr float kQuantBits = 16.0f;
    constexpr float kQuantDriveBits = 11.0f;
    constexpr float kQuantDriveCurve = 1.2f;

    // Ring-modulation oscillator: kLfoBaseHz at drive envelope 0, kLfoEnvelopeOctaves higher at 1.
    constexpr double kLfoBaseHz = 55.0;
    constexpr double kLfoEnvelopeOctaves = 3.0;

    // Wavefolder: the sine's phase per ceiling, 0.08 pi, scaled by 2 fold + 1; kFoldMixPerAmount
    // of the folded signal per unit of fold replaces the plain one.
    constexpr float kFoldPhasePerCeiling = juce::MathConstants<float>::twoPi / 25.0f;
    constexpr float kFoldMixPerAmount = 0.6f;

    // std::clamp (x, 0, 1), with both comparisons made whatever their outcome, so that a loop
    // of them can become vector selects.
    float clamp01 (float x)
    {
        const float atMostOne = 1.0f < x ? 1.0f : x;
        return x < 0.0f ? 0.0f : atMostOne;
    }
    float smoothStep (float x) { return x * x * (3.0f - 2.0f * x); }

    // The library's function on each of four values, as the per-sample loop takes it.
    template <float (*function) (float)>
    VectorMath::Floats4 libraryOfFour (VectorMath::Floats4 values)
    {
        for (int i = 0; i < 4; ++i)
            values[i] = function (values[i]);
        return values;
    }

    float tanhOfFloat (float x) { return std::tanh (x); }
    float sinOfFloat (float x) { return std::sin (x); }
    float expOfFloat (float x) { return std::exp (x); }

    // The library's function over an array in place, as the per-sample loop takes it.
    template <float (*function) (float)>
    void libraryOverArray (float* values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            values[i] = function (values[i]);
    }

    // The library's sine of an array of phases, as the per-sample loop takes it.
    void librarySin (const double* phases, float* sines, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            sines[i] = (float) std::sin (phases[i]);
    }

    // React's natural-log drive scaling at a React envelope value.
    float reactExponent (float react, float reactEnvelope)
    {
        return react * kReactRangeNepers * (reactEnvelope - kReactNeutral) / kReactSpan;
    }

    // React envelope target: twice the peak, up to 1.
    float reactTarget (float peak) { return std::min (2.0f * peak, 1.0f); }

    // Where the output gain stands between the capped and the full makeup, 0..1.
    float gainCapRelease (float ceilingEnvelope)
    {
        return smoothStep (clamp01 ((ceilingEnvelope - kGainCapKnee) / kGainCapSpan));
    }

    float transientMeasure (float fast, float slow)
    {
        return clamp01 ((fast - slow) / (slow + kTransientFloor));
    }

    // Sample-and-hold clock advance per oversampled sample, in cycles.
    double holdAdvance (float driveEnvelope, float holdRateHz, double oversampledRate)
    {
        return (kHoldEnvelopeShare * (double) driveEnvelope + kHoldFloorShare) * (double) holdRateHz / oversampledRate;
    }

    // The fold's sine phase per unit of shaped value over the ceiling.
    float foldPhaseScale (float fold) { return kFoldPhasePerCeiling * (2.0f * fold + 1.0f); }

    float onePoleCoefficient (double seconds, double rate)
    {
        return (float) std::exp (-1.0 / (seconds * rate));
    }

    // One-pole follower: attack when rising towards the target, release otherwise.
    void follow (float& envelope, float target, float attack, float release)
    {
        const float c = envelope < target ? attack : release;
        envelope = c * envelope + (1.0f - c) * target;
    }

    float correctionDb (int circuit, float d)
    {
        const float* row = kCorrDb[circuit];

        if (d <= 0.0f)
            return row[0];

        int c = 1;
        while (c < kNumCorrPoints - 1 && d > kCorrDrive[c])
            ++c;

        return row[c - 1] + (row[c] - row[c - 1]) * (d - kCorrDrive[c - 1]) / (kCorrDrive[c] - kCorrDrive[c - 1]);
    }

    // Shaping targets of one circuit at one drive, before Destroy and the output gains.
    struct Voicing
    {
        float driveDb = 0.0f;
        SaturationStage::Params targets;
        float dryWeight = 0.0f;
    };

    Voicing voice (int circuit, float d)
    {
        const float D = clamp01 (d / 0.3f);
        const float G = smoothStep (clamp01 ((d - 0.25f) / 0.4f));
        const float F = smoothStep (clamp01 ((d - 0.6f) / 0.4f));

        Voicing v;
        auto& t = v.targets;

        switch (circuit)
        {
            case retro:
            case alien:
            {
                const bool isAlien = circuit == alien;
                const float retroSoftness = 0.15f + 0.85f * G;
                const float retroBias = 0.14f * G + 0.04f * D + 0.1f * F;
                v.driveDb = 3.0f * D + 19.0f * G + 4.0f * F;
                t.ceiling = 1.0f - 0.5f * D;
                t.asymmetry = isAlien ? 0.25f : 0.0f;
                t.softness = isAlien ? 0.6f * retroSoftness : retroSoftness;
                t.bias = isAlien ? 0.4f * retroBias : retroBias;
                t.dynamicBias = 0.1f + 0.18f * G;
                t.fold = isAlien ? smoothStep (clamp01 (2.0f * (d - 0.5f))) : 0.0f;
                t.rectify = isAlien ? 0.0f : 0.45f * F;
                t.ringMod = isAlien ? 0.35f * smoothStep (clamp01 ((d - 0.2f) / 0.6f)) : 0.0f;
                t.feedback = isAlien ? 0.15f * F : 0.0f;
                v.dryWeight = isAlien ? 0.64f : 0.4f;
                break;
            }
            case tape:
                v.driveDb = 2.0f * D + 14.0f * G + 4.0f * F;
                t.ceiling = 1.0f - 0.3f * D;
                t.softness = 0.6f + 0.4f * G;
                t.bias = 0.08f * G + 0.03f * D + 0.04f * F;
                t.dynamicBias = 0.2f + 0.25f * G;
                t.slew = 1.0f;
                v.dryWeight = 0.25f;
                break;
            case fuzz:
                v.driveDb = 12.0f + 5.0f * D + 11.0f * G + 4.0f * F;
                t.ceiling = 0.55f - 0.15f * D;
                t.asymmetry = 0.15f;
                t.softness = 0.1f + 0.25f * G;
                t.bias = -(0.25f + 0.2f * G);
                t.dynamicBias = 0.25f + 0.25f * G;
                t.rectify = 0.25f + 0.45f * d; // follows the drive itself, not a shaped curve
                t.feedback = 0.1f * F;
                v.dryWeight = 0.2f;
                break;
            default: // cold
                v.driveDb = 3.0f * D + 12.0f * G + 6.0f * F;
                t.ceiling = 1.0f - 0.4f * D;
                t.crush = 1.0f;
                v.dryWeight = 0.3f;
                break;
        }

        return v;
    }

    // The output rises by up to 1.4 times over the top fifth of the drive range.
    constexpr float kTopRiseStart = 0.8f, kTopRiseSpan = 0.2f; // drive
    constexpr float kTopRiseMax = 1.4f, kTopRisePerSpan = 0.4f;  // gain

    float topRise (float d)
    {
        const float T = (d - kTopRiseStart) / kTopRiseSpan;
        if (T < 0.0f)
            return 1.0f;
        if (T > 1.0f)
            return kTopRiseMax;
        return 1.0f + kTopRisePerSpan * T;
    }
}

SaturationStage::SaturationStage() = default;
SaturationStage::~SaturationStage() = default;

void SaturationStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    const auto numChannels = spec.numChannels >= 2 ? (size_t) spec.numChannels : (size_t) 1;
    const auto order = sampleRate <= kFourTimesUpToHz ? (size_t) 2 : (size_t) 1; // four times, else two
    // A zero block size would leave no room at all; one sample keeps every block processable.
    const int blockSize = std::max ((int) spec.maximumBlockSize, 1);

    // Built and sized aside first, so a failed allocation leaves the previous one in place.
    auto fresh = std::make_unique<HalfBandOversampler> (numChannels, order);
    fresh->initProcessing ((size_t) blockSize);
    oversampler = std::move (fresh);
    maxBlockSize = blockSize;

    oversampledRate = (double) oversampler->getOversamplingFactor() * sampleRate;

    const auto rampSteps = (int) std::floor (kRampSeconds * oversampledRate);
    for (auto& smoother : smoothers)
        smoother.reset (rampSteps);

    fastAttack = onePoleCoefficient (kFastAttackSeconds, oversampledRate);
    fastRelease = onePoleCoefficient (kFastReleaseSeconds, oversampledRate);
    slowAttack = onePoleCoefficient (kSlowAttackSeconds, oversampledRate);
    slowRelease = onePoleCoefficient (kSlowReleaseSeconds, oversampledRate);
    envAttack = onePoleCoefficient (kDriveAttackSeconds, oversampledRate);
    envRelease = onePoleCoefficient (kDriveReleaseSeconds, oversampledRate);
    ceilAttack = onePoleCoefficient (kCeilingAttackSeconds, oversampledRate);
    ceilRelease = onePoleCoefficient (kCeilingReleaseSeconds, oversampledRate);
    reactAttack = onePoleCoefficient (kReactAttackSeconds, oversampledRate);
    reactRelease = onePoleCoefficient (kReactReleaseSeconds, oversampledRate);

    dcPole = 1.0f - (float) (kDcBlockRadians / oversampledRate);
    rectPole = 1.0f - (float) (kRectifierRadians / oversampledRate);

    clearMemories();
    channelStates[0].biasTrim = 1.0f;
    channelStates[0].softTrim = 1.0f;
    channelStates[0].ceilingTrim = 1.0f;
    channelStates[1].biasTrim = kRightBiasTrim;
    channelStates[1].softTrim = kRightSoftTrim;
    channelStates[1].ceilingTrim = kRightCeilingTrim;

    setDrive (0.0f, retro, false, 0.0f);
    snapSmoothers();
}

void SaturationStage::setDrive (float drive, int circuit, bool destroy, float react)
{
    const float d = clamp01 (drive);
    const int m = std::clamp (circuit, 0, kNumCircuits - 1);

    auto v = voice (m, d);
    auto& t = v.targets;

    if (destroy)
        v.driveDb += kDestroyDriveDb;

    t.driveGain = juce::Decibels::decibelsToGain (v.driveDb);

    slewStep = (float) (std::pow (kSlewDriveRatio, (double) d) * kSlewRatePerSecond / oversampledRate);
    holdRateHz = kHoldRateHz * std::pow (2.0f, -kHoldDriveOctaves * std::pow (d, kHoldDriveCurve));
    // One of the bits is the sign's.
    quantStep = t.ceiling / std::pow (2.0f, (-kQuantDriveBits * std::pow (d, kQuantDriveCurve) + kQuantBits) - 1.0f);

    const float correction = juce::Decibels::decibelsToGain (correctionDb (m, d));
    const float outputGain = destroy ? kDestroyOutputGain : 1.0f;
    t.makeupGain = outputGain * topRise (d) * correction
                 / (1.0f + std::sqrt (std::max ((t.driveGain - 1.0f) / kMakeupHalvingExcess, 0.0f)));
    t.gainCap = destroy ? kDestroyGainCap : kGainCap;
    t.transientDry = std::min (2.0f * d, 1.0f) * v.dryWeight;
    t.react = std::clamp (react, -1.0f, 1.0f);

    for (size_t i = 0; i < paramFields.size(); ++i)
        Smoothing::setTarget (smoothers[i], t.*paramFields[i]);
}

void SaturationStage::reset()
{
    if (oversampler != nullptr)
        oversampler->reset();

    clearMemories();
    snapSmoothers();
}

void SaturationStage::snapSmoothers()
{
    for (auto& smoother : smoothers)
        smoother.setCurrentAndTargetValue (smoother.getTargetValue());
}

int SaturationStage::getLatencySamples() const
{
    if (oversampler == nullptr)
        return 0;

    return (int) std::lround (oversampler->getLatencyInSamples());
}

void SaturationStage::clearMemories()
{
    env = fastEnv = slowEnv = ceilEnv = reactEnv = 0.0f;

    for (auto& s : channelStates)
        s.rectPrev = s.rectHp = s.lastOut = s.slewState = s.holdValue = s.dcX1 = s.dcY1 = s.limitEnv = 0.0f;

    holdPhase = 1.0;
    lfoPhase = 0.0;
    gateLevel.store (0.0f);
    hitLevel.store (0.0f);
}

SaturationStage::Params SaturationStage::nextParams()
{
    Params p;
    for (size_t i = 0; i < paramFields.size(); ++i)
        p.*paramFields[i] = smoothers[i].getNextValue();
    return p;
}

void SaturationStage::process (juce::AudioBuffer<float>& buffer)
{
    if (oversampler == nullptr)
        return;

    // Channels beyond those the oversampler was built for have no room in it: they pass
    // through untouched rather than being dropped.
    const auto numChannels = std::min ((size_t) buffer.getNumChannels(), oversampler->numChannels);
    const auto numSamples = (size_t) buffer.getNumSamples();
    const auto numShaped = std::min (numChannels, channelStates.size());
    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    // The oscillator follows the drive envelope as the previous block left it.
    const double lfoInc = std::pow (2.0, kLfoEnvelopeOctaves * (double) env) * kLfoBaseHz * juce::MathConstants<double>::twoPi
                        / oversampledRate;

    // A block longer than the oversampler's buffers is run in pieces of the prepared size;
    // the meter levels still describe the whole block.
    float gateSum = 0.0f;
    size_t numOversampled = 0;
    size_t start = 0;

    do
    {
        const auto length = std::min ((size_t) maxBlockSize, numSamples - start);
        auto piece = whole.getSubBlock (start, length);
        auto up = oversampler->processSamplesUp (piece);

        gateSum = shapeBlock (up, numShaped, lfoInc, gateSum);
        numOversampled += up.getNumSamples();
        start += length;

        if (start >= numSamples)
            publishLevels (gateSum, numOversampled);

        oversampler->processSamplesDown (piece);
    }
    while (start < numSamples);
}

void SaturationStage::publishLevels (float gateSum, size_t numOversampled)
{
    const float gate = numOversampled > 0 ? gateSum / (float) numOversampled : 0.0f;
    gateLevel.store (gate, std::memory_order_relaxed);
    hitLevel.store (env, std::memory_order_relaxed);
}

bool SaturationStage::anySmoothing() const
{
    return std::any_of (smoothers.begin(), smoothers.end(), [] (const auto& s) { return s.isSmoothing(); });
}

float SaturationStage::shapeBlock (juce::dsp::AudioBlock<float>& block, size_t numShaped, double lfoInc, float gateSum)
{
    const auto n = block.getNumSamples();
    float* channels[2] = { numShaped > 0 ? block.getChannelPointer (0) : nullptr,
                           numShaped > 1 ? block.getChannelPointer (1) : nullptr };

    // While a ramp runs the shaping values change every sample; once every ramp has ended
    // they are the targets for the rest of the block, and the steady loop takes over.
    const auto steadyFrom = shapeRamping (channels, numShaped, 0, n, lfoInc, gateSum);
    if (steadyFrom >= n)
        return gateSum;

    const Params p = nextParams(); // no smoother is ramping: these are the targets, nothing advances
    const ArrayTanh tanhOf = libraryMaths ? libraryOverArray<tanhOfFloat> : VectorMath::tanh;

    switch (numShaped)
    {
        case 0:  return shapeSteady<0> (channels, steadyFrom, n, p, lfoInc, gateSum, tanhOf);
        case 1:  return shapeSteady<1> (channels, steadyFrom, n, p, lfoInc, gateSum, tanhOf);
        default: return shapeSteady<2> (channels, steadyFrom, n, p, lfoInc, gateSum, tanhOf);
    }
}

// Sample by sample with fresh shaping values each time, until no smoother is ramping any
// more. Returns the index of the first sample left for the steady loop.
size_t SaturationStage::shapeRamping (float* const* channels, size_t numShaped, size_t begin, size_t end,
                                      double lfoInc, float& gateSum)
{
    size_t i = begin;

    // The switch is read only once the ramps have ended.
    for (; i < end && (anySmoothing() || perSampleOnly); ++i)
    {
        const Params p = nextParams();

        float pk = 0.0f;
        for (size_t ch = 0; ch < numShaped; ++ch)
            pk = std::max (pk, std::abs (channels[ch][i]));

        follow (fastEnv, pk, fastAttack, fastRelease);
        follow (slowEnv, pk, slowAttack, slowRelease);

        float dg = p.driveGain;
        if (std::abs (p.react) > kReactThreshold)
        {
            const float target = reactTarget (pk);
            const float c = target <= reactEnv ? reactRelease : reactAttack;
            reactEnv = c * reactEnv + (1.0f - c) * target;
            dg = p.driveGain * std::exp (reactExponent (p.react, reactEnv));
        }

        follow (env, std::min (pk * dg, 1.0f), envAttack, envRelease);
        follow (ceilEnv, std::min (pk * dg / p.ceiling, 1.0f), ceilAttack, ceilRelease);

        // Below 30% of the ceiling the small-signal gain is held at gainCap; the full makeup
        // returns as the ceiling envelope reaches 1.
        float g = p.makeupGain;
        const float smallSignalGain = p.driveGain * p.makeupGain;
        if (smallSignalGain > p.gainCap)
        {
            const float lim = p.gainCap / smallSignalGain * p.makeupGain;
            g = lim + (p.makeupGain - lim) * gainCapRelease (ceilEnv);
        }

        bool tick = false;
        if (p.crush > 0.0f)
        {
            holdPhase += holdAdvance (env, holdRateHz, oversampledRate);
            tick = holdPhase >= 1.0;
            if (tick)
                holdPhase -= std::floor (holdPhase);
        }

        const float tr = transientMeasure (fastEnv, slowEnv);

        lfoPhase += lfoInc;
        if (lfoPhase >= juce::MathConstants<double>::twoPi)
            lfoPhase -= juce::MathConstants<double>::twoPi;
        // The oscillator is only heard through the ring modulator.
        const float lfo = p.ringMod > 0.0f ? (float) std::sin (lfoPhase) : 0.0f;

        for (size_t ch = 0; ch < numShaped; ++ch)
            channels[ch][i] = shapeSample (channels[ch][i], channelStates[ch], p, dg, lfo, env, tr, g, tick);

        gateSum += tr;
    }

    return i;
}

// The same arithmetic as shapeRamping and shapeSample, operation for operation, for a run of
// samples over which no smoother moves: everything that depends only on the shaping values
// is worked out once and effects whose amount is zero are skipped for the whole run. The
// envelopes and clocks do not depend on the shaped signal, so a short stretch of them is run
// first and the channels are then shaped over that stretch, with few values live across the
// libm calls. The input followers run one stretch ahead of the drive envelopes, in the same
// loop, so that the two sets of sample-to-sample chains overlap instead of following each other.
template <size_t numShaped>
float SaturationStage::shapeSteady (float* const* channels, size_t begin, size_t end, const Params& p,
                                    double lfoInc, float gateSum, ArrayTanh tanhOf)
{
    const bool reactOn = std::abs (p.react) > kReactThreshold;

    const float smallSignalGain = p.driveGain * p.makeupGain;
    const bool capped = smallSignalGain > p.gainCap;
    const float lim = capped ? p.gainCap / smallSignalGain * p.makeupGain : 0.0f;
    const float limRange = p.makeupGain - lim;

    const bool crushOn = p.crush > 0.0f;
    const bool ringOn = p.ringMod > 0.0f;
    const auto sinOf = libraryMaths ? librarySin : PhaseSine::sin;
    const auto expOf = libraryMaths ? libraryOverArray<expOfFloat> : VectorMath::exp;

    constexpr size_t kStretch = kStretchLength;

    // What the input followers leave for one stretch (driveGains holds the React envelope
    // until driveGainsOf turns it into the drive gain).
    struct Followed
    {
        float peaks[kStretch], fasts[kStretch], slows[kStretch], driveGains[kStretch];
    };
    Followed followed[2]; // this stretch's and the next one's, in turn

    float ceils[kStretch], envs[kStretch], gains[kStretch], dryGains[kStretch], lfos[kStretch];
    double phases[kStretch];
    bool ticks[kStretch];

    float fast = fastEnv, slow = slowEnv, drive = env, ceil = ceilEnv, reactE = reactEnv;
    double hold = holdPhase, phase = lfoPhase;

    // The transient and React followers for sample k of the stretch from first, which need
    // nothing but the input peak.
    const auto followInput = [&] (Followed& into, size_t first, size_t k) SORVEX_ALWAYS_INLINE
    {
        const size_t i = first + k;
        float pk = 0.0f;
        for (size_t ch = 0; ch < numShaped; ++ch)
            pk = std::max (pk, std::abs (channels[ch][i]));

        follow (fast, pk, fastAttack, fastRelease);
        follow (slow, pk, slowAttack, slowRelease);
        into.peaks[k] = pk;
        into.fasts[k] = fast;
        into.slows[k] = slow;

        if (reactOn)
        {
            const float target = reactTarget (pk);
            const float c = target <= reactE ? reactRelease : reactAttack;
            reactE = c * reactE + (1.0f - c) * target;
            into.driveGains[k] = reactE;
        }
    };

    // The React exponentials for a whole stretch at once.
    const auto driveGainsOf = [&] (Followed& of, size_t count)
    {
        if (reactOn)
        {
            for (size_t k = 0; k < count; ++k)
                of.driveGains[k] = reactExponent (p.react, of.driveGains[k]);
            expOf (of.driveGains, count);
            for (size_t k = 0; k < count; ++k)
                of.driveGains[k] = p.driveGain * of.driveGains[k];
        }
        else
            std::fill (of.driveGains, of.driveGains + count, p.driveGain);
    };

    // What the drive and ceiling envelopes follow, and the transient measure, for a stretch:
    // nothing ties one sample to the next there, so their divisions can go several at a time.
    float driveTargets[kStretch], ceilTargets[kStretch], transients[kStretch];
    const auto followTargets = [&, ceiling = p.ceiling, transientDry = p.transientDry] (const Followed& from, size_t count)
    {
        for (size_t k = 0; k < count; ++k)
        {
            const float driven = from.peaks[k] * from.driveGains[k];
            driveTargets[k] = std::min (driven, 1.0f);
            ceilTargets[k] = std::min (driven / ceiling, 1.0f);
            transients[k] = transientMeasure (from.fasts[k], from.slows[k]);
            dryGains[k] = transients[k] * transientDry;
        }
    };

    // The drive and ceiling envelopes and the oscillator's clock for sample k.
    const auto followDrive = [&] (size_t k) SORVEX_ALWAYS_INLINE
    {
        gateSum += transients[k];
        follow (drive, driveTargets[k], envAttack, envRelease);
        follow (ceil, ceilTargets[k], ceilAttack, ceilRelease);
        envs[k] = drive;
        ceils[k] = ceil;

        phase += lfoInc;
        if (phase >= juce::MathConstants<double>::twoPi)
            phase -= juce::MathConstants<double>::twoPi;
        phases[k] = phase;
    };

    const auto stretchLength = [end] (size_t start) { return start < end ? std::min (kStretchLength, end - start) : (size_t) 0; };

    for (size_t k = 0; k < stretchLength (begin); ++k)
        followInput (followed[0], begin, k);
    driveGainsOf (followed[0], stretchLength (begin));

    for (size_t start = begin, index = 0; start < end; start += kStretch, ++index)
    {
        const size_t count = stretchLength (start);
        const size_t nextStart = start + kStretch;
        const size_t nextCount = stretchLength (nextStart); // never more than count
        const Followed& now = followed[index % 2];
        Followed& next = followed[(index + 1) % 2];

        followTargets (now, count);
        for (size_t k = 0; k < nextCount; ++k)
        {
            followInput (next, nextStart, k);
            followDrive (k);
        }
        for (size_t k = nextCount; k < count; ++k)
            followDrive (k);

        driveGainsOf (next, nextCount);

        // The crush's hold clock, apart from the envelope chains, its advances first in a loop
        // of their own so their divisions go several at a time.
        if (crushOn)
        {
            double advances[kStretch];
            for (size_t k = 0; k < count; ++k)
                advances[k] = holdAdvance (envs[k], holdRateHz, oversampledRate);

            for (size_t k = 0; k < count; ++k)
            {
                hold += advances[k];
                ticks[k] = hold >= 1.0;
                if (ticks[k])
                    hold -= std::floor (hold);
            }
        }

        // The oscillator is only heard through the ring modulator; its sines go in vectors.
        if (ringOn)
            sinOf (phases, lfos, count);

        // Output gains, which carry nothing from sample to sample.
        for (size_t k = 0; k < count; ++k)
        {
            float g = p.makeupGain;
            if (capped)
            {
                g = lim + limRange * gainCapRelease (ceils[k]);
            }
            gains[k] = g;
        }

        shapeStretch<numShaped> (channels, start, count, p, now.driveGains, lfos, envs, gains, dryGains, ticks, tanhOf);
    }

    fastEnv = fast;
    slowEnv = slow;
    env = drive;
    ceilEnv = ceil;
    reactEnv = reactE;
    holdPhase = hold;
    lfoPhase = phase;

    return gateSum;
}

namespace
{
    // One channel's shaping constants for a run of steady shaping values, and its memories,
    // held in locals so they stay out of memory the libm calls might touch.
    struct Lane
    {
        float c0 = 0.0f, cN = 0.0f, negCN = 0.0f, h = 0.0f, biasTrim = 0.0f;
        float knees[2] = {}; // c0, cN: picked by the sign of the shaped value
        bool soft = false;
        float rectPrev = 0.0f, rectHp = 0.0f, lastOut = 0.0f, slewState = 0.0f, holdValue = 0.0f;
        float dcX1 = 0.0f, dcY1 = 0.0f, limitEnv = 0.0f;

        void load (const SaturationStage::Params& p, const SaturationStage::ChannelState& s)
        {
            c0 = p.ceiling * s.ceilingTrim;
            cN = (1.0f - p.asymmetry) * c0;
            negCN = -cN;
            knees[0] = c0;
            knees[1] = cN;
            h = clamp01 (p.softness * s.softTrim);
            soft = h > 0.0f;
            biasTrim = s.biasTrim;
            rectPrev = s.rectPrev;
            rectHp = s.rectHp;
            lastOut = s.lastOut;
            slewState = s.slewState;
            holdValue = s.holdValue;
            dcX1 = s.dcX1;
            dcY1 = s.dcY1;
            limitEnv = s.limitEnv;
        }

        void store (SaturationStage::ChannelState& s) const
        {
            s.rectPrev = rectPrev;
            s.rectHp = rectHp;
            s.lastOut = lastOut;
            s.slewState = slewState;
            s.holdValue = holdValue;
            s.dcX1 = dcX1;
            s.dcY1 = dcY1;
            s.limitEnv = limitEnv;
        }

        // The rectifier's high-passed magnitude, mixed with the plain sample.
        float rectify (float x, float pole, float keep, float amount)
        {
            const float a = std::abs (x);
            const float hp = pole * rectHp + (a - rectPrev);
            rectPrev = a;
            rectHp = hp;
            return keep * x + 2.0f * hp * amount;
        }

        // Indexed rather than branched on: the sign of a driven signal is no pattern a
        // branch predictor can learn.
        float knee (float v) const { return knees[v < 0.0f ? 1 : 0]; }

        // shapeSample's hard clip blended towards tanh, given tanh (v / knee (v)).
        float blend (float v, float tanhOfV) const
        {
            const float hard = std::clamp (v, negCN, c0);
            const float softV = knee (v) * tanhOfV;
            return hard + h * (softV - hard);
        }

        float shape (float v) const
        {
            if (! soft)
                return std::clamp (v, negCN, c0) + 0.0f;
            return blend (v, std::tanh (v / knee (v)));
        }
    };
}

// shapeSample over a stretch of the shaped channels with steady shaping values, given the
// per-sample drive gain, oscillator, drive envelope, output gain, transient dry gain
// (transient measure times transientDry) and hold tick. The channels go side by side.
template <size_t numShaped>
void SaturationStage::shapeStretch (float* const* channels, size_t start, size_t count, const Params& p,
                                    const float* driveGains, const float* lfos, const float* envs,
                                    const float* gains, const float* dryGains, const bool* ticks,
                                    ArrayTanh tanhOf)
{
    const float r = p.rectify;
    const bool rectOn = r > 0.0f;
    const float rectKeep = 1.0f - r;

    const float f = p.fold;
    const bool foldOn = f > 0.0f;
    const float foldK = foldPhaseScale (f);
    const float foldKeep = 1.0f - kFoldMixPerAmount * f;
    const float foldMix = kFoldMixPerAmount * f;

    const float m = p.ringMod;
    const bool ringOn = m > 0.0f;
    const float ringKeep = 1.0f - m;

    const bool slewOn = p.slew > 0.0f;
    const bool crushOn = p.crush > 0.0f;

    // With no feedback the previous output only adds a zero to the bias, which leaves it as it
    // is unless the output has gone infinite or NaN, or the bias is zero and could change sign.
    // Testing for those with a branch rather than adding keeps each sample's shaping off the
    // previous sample's result.
    const bool feedbackOff = p.feedback == 0.0f;

    Lane lanes[2];
    bool allSoft = true;
    for (size_t ch = 0; ch < numShaped; ++ch)
    {
        lanes[ch].load (p, channelStates[ch]);
        allSoft = allSoft && lanes[ch].soft;
    }

    // Without feedback nothing the tangents need comes from the shaped signal, so they can all
    // be taken up front in a tight loop. A sample whose bias the previous output could still
    // change (see below) is shaped again from scratch.
    const bool tangentsAhead = feedbackOff && allSoft;
    float xins[2][kStretchLength], ys[2][kStretchLength], bs[2][kStretchLength];
    float tanhYs[2][kStretchLength], tanhBs[2][kStretchLength];

    if (tangentsAhead)
    {
        for (size_t ch = 0; ch < numShaped; ++ch)
        {
            auto& lane = lanes[ch];
            const float* samples = channels[ch] + start;

            for (size_t k = 0; k < count; ++k)
            {
                const float x = samples[k];
                const float b = (envs[k] * p.dynamicBias + p.bias) * lane.c0 * lane.biasTrim;

                // The rectifier follows the input alone, so its memories may run ahead.
                const float xin = rectOn ? lane.rectify (x, rectPole, rectKeep, r) : x;

                const float y = xin * driveGains[k] + b;
                xins[ch][k] = xin;
                ys[ch][k] = y;
                bs[ch][k] = b;
                tanhYs[ch][k] = y / lane.knee (y);
                tanhBs[ch][k] = b / lane.knee (b);
            }

            tanhOf (tanhYs[ch], count);
            tanhOf (tanhBs[ch], count);
        }
    }

    // The wavefolder's sine argument for a shaper input or bias v over the ceiling c0, and the
    // fold of s given c0 sin (the input's argument) - c0 sin (the bias's argument); then the
    // ring modulator. Each for one value or a vector of them.
    const auto foldArgument = [&] (auto v, auto c0) SORVEX_ALWAYS_INLINE { return foldK * v / c0; };
    const auto fold = [&] (auto s, auto sineDifference) SORVEX_ALWAYS_INLINE { return s * foldKeep + foldMix * sineDifference; };
    const auto ring = [&] (size_t k, auto s) SORVEX_ALWAYS_INLINE { return (lfos[k] * m + ringKeep) * s; };

    // Everything after the ring modulator for one sample of one channel, given its output s.
    const auto finishRung = [&] (Lane& lane, float* sample, size_t k, float s) SORVEX_ALWAYS_INLINE
    {
        const float x = *sample;

        if (slewOn)
        {
            lane.slewState += std::clamp (s - lane.slewState, -slewStep, slewStep);
            s = s + (lane.slewState - s) * p.slew;
        }
        else
        {
            lane.slewState = s;
        }

        if (crushOn)
        {
            if (ticks[k])
                lane.holdValue = quantStep > 0.0f ? std::round (s / quantStep) * quantStep : s;
            s = s + (lane.holdValue - s) * p.crush;
        }

        lane.lastOut = s;

        const float out = dryGains[k] * x + gains[k] * s;
        const float yd = dcPole * lane.dcY1 + (out - lane.dcX1);
        lane.dcX1 = out;
        lane.dcY1 = yd;

        *sample = softOutputLimit (yd, lane.limitEnv);
    };

    // Everything after the wavefolder for one sample of one channel, given the folded value s.
    const auto finishFolded = [&] (Lane& lane, float* sample, size_t k, float s) SORVEX_ALWAYS_INLINE
    {
        finishRung (lane, sample, k, ringOn ? ring (k, s) : s);
    };

    // Everything after the shaper for one sample of one channel, given the shaped value s and
    // the shaper's input y and bias b.
    const auto finish = [&] (Lane& lane, float* sample, size_t k, float y, float b, float s) SORVEX_ALWAYS_INLINE
    {
        if (foldOn)
            s = fold (s, lane.c0 * std::sin (foldArgument (y, lane.c0)) - lane.c0 * std::sin (foldArgument (b, lane.c0)));
        finishFolded (lane, sample, k, s);
    };

    // Runs shapeAt (lane, channel, k) over the stretch for every shaped channel, where nothing
    // ties one channel's sample to the other's: two channels go sample by sample side by side,
    // so their filter and limiter chains overlap, each channel's memories in a local of its own
    // that the compiler can keep in registers.
    const auto eachSampleOfEachChannel = [&] (auto&& shapeAt) SORVEX_ALWAYS_INLINE
    {
        if constexpr (numShaped == 2)
        {
            Lane left = lanes[0], right = lanes[1];
            for (size_t k = 0; k < count; ++k)
            {
                shapeAt (left, 0, k);
                shapeAt (right, 1, k);
            }
            lanes[0] = left;
            lanes[1] = right;
        }
        else if constexpr (numShaped == 1)
        {
            Lane only = lanes[0];
            for (size_t k = 0; k < count; ++k)
                shapeAt (only, 0, k);
            lanes[0] = only;
        }
    };

    if (tangentsAhead)
    {
        eachSampleOfEachChannel ([&] (Lane& lane, size_t ch, size_t k) SORVEX_ALWAYS_INLINE
        {
            float* sample = channels[ch] + start + k;
            const float b = bs[ch][k];
            if (b != 0.0f && std::isfinite (lane.lastOut))
            {
                const float y = ys[ch][k];
                finish (lane, sample, k, y, b, lane.blend (y, tanhYs[ch][k]) - lane.blend (b, tanhBs[ch][k]));
            }
            else
            {
                // The previous output may change this bias: shaped again from scratch.
                const float fedBack = b + p.feedback * lane.lastOut;
                const float y = xins[ch][k] * driveGains[k] + fedBack;
                finish (lane, sample, k, y, fedBack, lane.shape (y) - lane.shape (fedBack));
            }
        });
    }
    else
    {
        // The bias, with the previous output in it where it can matter, and the shaper's input
        // y, for sample k of a channel.
        const auto biasAndInput = [&] (Lane& lane, float x, size_t k, float& b, float& y) SORVEX_ALWAYS_INLINE
        {
            b = (envs[k] * p.dynamicBias + p.bias) * lane.c0 * lane.biasTrim;
            if (! feedbackOff || b == 0.0f || ! std::isfinite (lane.lastOut))
                b = b + p.feedback * lane.lastOut;

            const float xin = rectOn ? lane.rectify (x, rectPole, rectKeep, r) : x;
            y = xin * driveGains[k] + b;
        };

        if (! allSoft)
        {
            // A hard clip needs no tangents.
            eachSampleOfEachChannel ([&] (Lane& lane, size_t ch, size_t k) SORVEX_ALWAYS_INLINE
            {
                float* sample = channels[ch] + start + k;
                float b, y;
                biasAndInput (lane, *sample, k, b, y);
                finish (lane, sample, k, y, b, lane.shape (y) - lane.shape (b));
            });
        }
        else
        {
            // With feedback each channel's samples form a chain through the tangents; the two
            // channels go side by side, their four tangents taken together, and so are the
            // fold's four sines. Each four go to a vector kernel and back in one register
            // (the library's functions where a test holds this loop to the per-sample one).
            const FourInRegister tanhOfFour = libraryMaths ? libraryOfFour<tanhOfFloat> : VectorMath::tanhOfFour;
            const FourInRegister tanhInShortRange = libraryMaths ? libraryOfFour<tanhOfFloat> : VectorMath::tanhOfFourInShortRange;
            const FourInRegister sinOfFour = libraryMaths ? libraryOfFour<sinOfFloat> : VectorMath::sinOfFour;

            // The chain from one shaped value to the next stays in one vector, its lanes the
            // shaper's input y and bias b of the left channel, then of the right: each lane's
            // steps in the order of the per-sample code, so the same bits. The shaped value
            // itself is kept as s, -s, s, -s (the pairwise differences both ways round), and
            // each b lane takes it times minus the feedback, the same product.
            using VectorMath::Floats4, VectorMath::select;
            Floats4 c0s = { 1.0f, 1.0f, 1.0f, 1.0f }, cNs = c0s, negCNs = -c0s, hs = {}, biasTrims = {};
            for (size_t ch = 0; ch < numShaped; ++ch)
                for (size_t i : { 2 * ch, 2 * ch + 1 })
                {
                    c0s[i] = lanes[ch].c0;
                    cNs[i] = lanes[ch].cN;
                    negCNs[i] = lanes[ch].negCN;
                    hs[i] = lanes[ch].h;
                    biasTrims[i] = lanes[ch].biasTrim;
                }

            const Floats4 feedbacks = { p.feedback, -p.feedback, p.feedback, -p.feedback };
            const auto lastOutsOfLanes = [&]
            {
                Floats4 lastOuts = {};
                for (size_t ch = 0; ch < numShaped; ++ch)
                {
                    lastOuts[2 * ch] = lanes[ch].lastOut;
                    lastOuts[2 * ch + 1] = -lanes[ch].lastOut;
                }
                return lastOuts;
            };

            const auto pairwiseDifferences = [] (Floats4 v) SORVEX_ALWAYS_INLINE
            {
                return v - __builtin_shuffle (v, VectorMath::Ints4 { 1, 0, 3, 2 });
            };

            // The shorter tanh is tried only after a stretch where most tangents could take it:
            // a branch the loop mostly takes one way costs less than the time that saves.
            const bool tryShortRange = shortRangeLastTime;
            size_t inShortRange = 0;

            // Without slew or crush the shaped value goes back as it is (lastOut is s): a loop
            // of its own for that, where it stays in a register from one sample to the next.
            const auto runChain = [&] (auto shapedGoesBack) SORVEX_ALWAYS_INLINE
            {
                Floats4 lastOuts = lastOutsOfLanes();

                for (size_t k = 0; k < count; ++k)
                {
                    // Adding -0 leaves a b lane's bias as it is, whatever its sign.
                    Floats4 drivens = { -0.0f, -0.0f, -0.0f, -0.0f };
                    for (size_t ch = 0; ch < numShaped; ++ch)
                    {
                        const float x = channels[ch][start + k];
                        drivens[2 * ch] = (rectOn ? lanes[ch].rectify (x, rectPole, rectKeep, r) : x) * driveGains[k];
                    }

                    const float biasAtEnvelope = envs[k] * p.dynamicBias + p.bias;
                    const Floats4 biases = biasAtEnvelope * c0s * biasTrims + feedbacks * lastOuts;
                    const Floats4 inputs = drivens + biases;

                    // Picked by the sign bit, which is what the per-sample code's v < 0 tests
                    // but for -0 and NaN, where either knee gives the same bits (-0 and NaN stay
                    // as they are through the division and the product with their tangent).
                    const Floats4 knees = select ((VectorMath::Ints4) inputs < 0, cNs, c0s);
                    const Floats4 quotients = inputs / knees;
                    const bool shortRange = VectorMath::inShortTanhRange (quotients);
                    inShortRange += shortRange;
                    const Floats4 tangents = tryShortRange && shortRange ? tanhInShortRange (quotients) : tanhOfFour (quotients);
                    const Floats4 hard = select (inputs < negCNs, negCNs, select (c0s < inputs, c0s, inputs));
                    Floats4 shaped = pairwiseDifferences (hard + hs * (knees * tangents - hard));

                    if (foldOn)
                        shaped = fold (shaped, pairwiseDifferences (c0s * sinOfFour (foldArgument (inputs, c0s))));
                    if (ringOn)
                        shaped = ring (k, shaped);

                    for (size_t ch = 0; ch < numShaped; ++ch)
                        finishRung (lanes[ch], channels[ch] + start + k, k, shaped[2 * ch]);

                    if constexpr (shapedGoesBack)
                        lastOuts = shaped;
                    else
                        lastOuts = lastOutsOfLanes();
                }
            };

            if (slewOn || crushOn)
                runChain (std::false_type {});
            else
                runChain (std::true_type {});

            shortRangeLastTime = 2 * inShortRange > count;
        }
    }

    for (size_t ch = 0; ch < numShaped; ++ch)
        lanes[ch].store (channelStates[ch]);
}

float SaturationStage::shapeSample (float x, ChannelState& state, const Params& p, float dg, float lfo,
                                    float e, float tr, float g, bool tick)
{
    const float c0 = p.ceiling * state.ceilingTrim;
    const float cN = (1.0f - p.asymmetry) * c0;
    const float h = clamp01 (p.softness * state.softTrim);

    const float b = (e * p.dynamicBias + p.bias) * c0 * state.biasTrim + p.feedback * state.lastOut;

    float xin = x;
    if (const float r = p.rectify; r > 0.0f)
    {
        // Twice the full-wave rectified input with its DC taken out by a 30 Hz high-pass.
        const float a = std::abs (x);
        const float hp = rectPole * state.rectHp + (a - state.rectPrev);
        state.rectPrev = a;
        state.rectHp = hp;
        xin = (1.0f - r) * x + 2.0f * hp * r;
    }

    const float y = xin * dg + b;

    // Hard clip blended towards tanh; the bias alone is shaped too and taken off, so a
    // zero input gives zero whatever the bias.
    const auto shape = [c0, cN, h] (float v)
    {
        const float hard = std::clamp (v, -cN, c0);
        if (h <= 0.0f)
            return hard + 0.0f; // what the blend adds at h = 0 (a -0 input comes out +0), minus the tanh
        const float c = v < 0.0f ? cN : c0;
        const float soft = c * std::tanh (v / c);
        return hard + h * (soft - hard);
    };

    float s = shape (y) - shape (b);

    if (const float f = p.fold; f > 0.0f)
    {
        const float k = foldPhaseScale (f);
        s = s * (1.0f - kFoldMixPerAmount * f) + kFoldMixPerAmount * f * (c0 * std::sin (k * y / c0) - c0 * std::sin (k * b / c0));
    }

    if (const float m = p.ringMod; m > 0.0f)
        s = (lfo * m + (1.0f - m)) * s;

    if (p.slew > 0.0f)
    {
        state.slewState += std::clamp (s - state.slewState, -slewStep, slewStep);
        s = s + (state.slewState - s) * p.slew;
    }
    else
    {
        state.slewState = s;
    }

    if (p.crush > 0.0f)
    {
        if (tick)
            state.holdValue = quantStep > 0.0f ? std::round (s / quantStep) * quantStep : s;
        s = s + (state.holdValue - s) * p.crush;
    }

    state.lastOut = s;

    const float out = tr * p.transientDry * x + g * s;

    const float yd = dcPole * state.dcY1 + (out - state.dcX1);
    state.dcX1 = out;
    state.dcY1 = yd;

    return softOutputLimit (yd, state.limitEnv);
}

float SaturationStage::softOutputLimit (float x, float& envelope)
{
    const float a = std::abs (x);
    envelope = a > envelope ? a : envelope * kLimiterRelease;
    return envelope > 1.0f ? x / envelope : x;
}
