/*
 * Tests TiltEQ through small helpers that build a prepared filter, read its settled gain at 0 Hz
 * or Nyquist, and capture a fresh impulse response. Tone 0 must pass audio bit for bit, and tone
 * ±1 must give ∓9 dB at 0 Hz and ±9 dB at Nyquist at both rates. Tone changes under about 0.001
 * must not move the coefficients. A new prepare must make the next setTone apply. Only channels 0
 * and 1 are filtered, and reset must clear state but keep the tone.
 */
#include "signal_chain/TiltEQ.h"
#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Sample rate as given, 512-sample blocks, two channels.
    juce::dsp::ProcessSpec spec (double rate) { return { rate, 512, 2 }; }

    TiltEQ preparedTilt (double rate, float tone)
    {
        TiltEQ tilt;
        tilt.prepare (spec (rate));
        tilt.setTone (tone);
        return tilt;
    }

    // Settled gain for a constant (0 Hz) or an alternating (Nyquist) input.
    float settledGain (TiltEQ& tilt, bool nyquist)
    {
        juce::AudioBuffer<float> buffer (1, 4000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, nyquist && (i % 2) ? -1.0f : 1.0f);
        tilt.process (buffer);
        return std::abs (buffer.getSample (0, buffer.getNumSamples() - 1));
    }

    juce::AudioBuffer<float> impulseResponse (TiltEQ& tilt)
    {
        auto buffer = SignalTest::impulse (2, 256);
        // Clearing state first makes each response depend only on the coefficients, so two
        // responses from one filter can be compared bit for bit.
        tilt.reset();
        tilt.process (buffer);
        return buffer;
    }
}

TEST (TiltEQ, ToneZeroPassesTheSignalUnchanged)
{
    auto tilt = preparedTilt (44100.0, 0.0f);
    auto signal = SignalTest::noise (2, 1024, 1.0f);
    auto output = signal;
    tilt.process (output);
    EXPECT_TRUE (SignalTest::sameBits (output, signal));
}

TEST (TiltEQ, GainsAtZeroAndNyquist)
{
    struct Case { float tone; float dcDb; float nyquistDb; };
    const Case cases[] = {
        { 1.0f, -9.0f, 9.0f },
        { -1.0f, 9.0f, -9.0f },
        { 2.0f, -9.0f, 9.0f },
        { -5.0f, 9.0f, -9.0f },
        { 0.5f, -4.5f, 4.5f },
    };

    for (double rate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << " tone " << c.tone);
            auto dc = preparedTilt (rate, c.tone);
            auto nyquist = preparedTilt (rate, c.tone);
            // Tones 2 and -5 expect the same gains as ±1, so the tone is held to [-1, 1]. Tone 0.5
            // gives half the dB, ±4.5.
            EXPECT_NEAR (SignalTest::toDb (settledGain (dc, false)), c.dcDb, 0.01f);
            EXPECT_NEAR (SignalTest::toDb (settledGain (nyquist, true)), c.nyquistDb, 0.01f);
        }
}

TEST (TiltEQ, SmallToneChangesAreIgnored)
{
    struct Case { float second; bool recomputes; };
    const Case cases[] = { { 0.3004f, false }, { 0.2996f, false }, { 0.301f, true }, { 0.299f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.second);
        auto tilt = preparedTilt (44100.0, 0.3f);
        const auto before = impulseResponse (tilt);
        tilt.setTone (c.second);
        // From 0.3, moves of 0.0004 must leave the response bit-identical, while moves of 0.001
        // must change it.
        EXPECT_EQ (SignalTest::sameBits (impulseResponse (tilt), before), ! c.recomputes);
    }
}

TEST (TiltEQ, FirstToneAfterPrepareAlwaysApplies)
{
    auto tilt = preparedTilt (44100.0, 0.5f);
    // Preparing again at a new rate and then setting the same 0.5 must still recompute, matching a
    // filter built fresh at 96 kHz.
    tilt.prepare (spec (96000.0));
    tilt.setTone (0.5f);

    auto fresh = preparedTilt (96000.0, 0.5f);
    EXPECT_TRUE (SignalTest::sameBits (impulseResponse (tilt), impulseResponse (fresh)));
}

TEST (TiltEQ, OnlyTheFirstTwoChannelsAreFiltered)
{
    struct Case { int channels; };
    const Case cases[] = { { 0 }, { 1 }, { 2 }, { 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        auto tilt = preparedTilt (48000.0, 0.8f);
        auto signal = SignalTest::noise (c.channels, 128, 1.0f);
        auto output = signal;
        tilt.process (output);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (SignalTest::sameBits (output, ch, signal, ch), ch >= 2) << "channel " << ch;
    }
}

TEST (TiltEQ, ResetClearsStatesButKeepsTheTone)
{
    auto tilt = preparedTilt (48000.0, -0.7f);
    auto noise = SignalTest::noise (2, 300, 1.0f);
    // Noise leaves state in the filter. The reset inside impulseResponse must clear it while
    // keeping tone -0.7, so the result matches a fresh filter.
    tilt.process (noise);

    auto fresh = preparedTilt (48000.0, -0.7f);
    EXPECT_TRUE (SignalTest::sameBits (impulseResponse (tilt), impulseResponse (fresh)));
}
