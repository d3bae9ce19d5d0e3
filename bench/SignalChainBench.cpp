/*
 * Times each signal-chain stage on its own against one fixed 512-sample stereo block: saturation
 * per host rate and circuit, the tilt EQ, the low shelf's filter chain and the band filter in
 * three settings. Each benchmark builds and prepares its stage, then hands runBlocks a lambda that
 * processes one block in place. runBlocks refreshes the block from the synthetic programme every
 * iteration and finally calls report, which turns the iteration count into per-sample counters.
 */
#include "signal_chain/BandFilter.h"
#include "signal_chain/LowShelf.h"
#include "signal_chain/SaturationStage.h"
#include "signal_chain/TiltEQ.h"

#include <benchmark/benchmark.h>

#include <cmath>

// Cost of each signal-chain stage on 512-sample stereo blocks: nanoseconds per host sample
// and the real-time factor (audio seconds processed per second of CPU).
namespace
{
    constexpr int kBlockSize = 512;
    constexpr int kChannels = 2;

    juce::AudioBuffer<float> programme (double rate)
    {
        // One block only: each channel gets a 0.6 sine (110 Hz left, 140 Hz right) plus a 0.2 sine
        // stepping 0.37 radians per sample, so peaks stay within 0.8.
        juce::AudioBuffer<float> buffer (kChannels, kBlockSize);
        for (int ch = 0; ch < kChannels; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (ch, i, 0.6f * (float) std::sin (juce::MathConstants<double>::twoPi * (110.0 + 30.0 * ch) * i / rate)
                                         + 0.2f * (float) std::sin (0.37 * i));
        return buffer;
    }

    void report (benchmark::State& state, double rate)
    {
        const auto samples = (double) state.iterations() * kBlockSize;
        // kIsRate divides by CPU seconds and kInvert flips the result, giving nanoseconds per
        // sample: 1e6 samples in 2 ms gives 1e-3 / 2e-3 = 0.5, inverted to 2.
        state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // Audio seconds over CPU seconds: 48000 samples at 48 kHz processed in 10 ms reads 100.
        state.counters["realtime_x"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
    }

    // The source block is copied in every iteration so each one shapes the same material.
    template <typename Run>
    void runBlocks (benchmark::State& state, double rate, Run&& run)
    {
        const auto source = programme (rate);
        juce::AudioBuffer<float> buffer (kChannels, kBlockSize);
        for (auto _ : state)
        {
            // The sizes match, so with true the existing storage is reused and no allocation is
            // timed.
            buffer.makeCopyOf (source, true);
            run (buffer);
            // Keeps the processed samples observable so the stage's work is not optimised away.
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        report (state, rate);
    }

    void saturation (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int circuit = (int) state.range (1);
        SaturationStage stage;
        stage.prepare ({ rate, (juce::uint32) kBlockSize, kChannels });
        stage.setDrive (0.7f, circuit, false, 0.5f);
        // Runs after setDrive so it applies to these settings.
        stage.snapSmoothers();
        // setDrive is repeated before every block with the same values, so its per-block cost is
        // part of the measurement.
        runBlocks (state, rate, [&] (auto& buffer) { stage.setDrive (0.7f, circuit, false, 0.5f); stage.process (buffer); });
    }

    void tilt (benchmark::State& state)
    {
        TiltEQ eq;
        eq.prepare ({ 48000.0, kBlockSize, kChannels });
        eq.setTone (0.4f);
        runBlocks (state, 48000.0, [&] (auto& buffer) { eq.process (buffer); });
    }

    void shelf (benchmark::State& state)
    {
        LowShelf lowShelf;
        // The shelf's own preparation is bypassed: only its sample rate and filter chain are set,
        // and the timed lambda runs that chain alone.
        lowShelf.sampleRate = 48000.0;
        lowShelf.filters.prepare ({ 48000.0, kBlockSize, kChannels });
        lowShelf.setGainDb (-3.0f);
        runBlocks (state, 48000.0, [&] (auto& buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            lowShelf.filters.process (juce::dsp::ProcessContextReplacing<float> (block));
        });
    }

    void band (benchmark::State& state)
    {
        BandFilter filter;
        filter.prepare ({ 48000.0, kBlockSize, kChannels });
        // Range 0 sets the left control; 1 and 2 set the right one, passing false or true
        // respectively as its second argument.
        if (state.range (0) == 0)
            filter.setFilterLeft (0.2f);
        else
            filter.setFilterRight (0.8f, state.range (0) == 2, 0.0f);
        runBlocks (state, 48000.0, [&] (auto& buffer) { filter.process (buffer); });
    }
}

// Arguments: host rate, circuit (0 Retro, 1 Alien, 2 Tape, 3 Fuzz, 4 Cold).
BENCHMARK (saturation)->ArgsProduct ({ { 44100, 96000 }, { 0, 1, 2, 3, 4 } });
// tilt and shelf take no arguments and run only at 48 kHz.
BENCHMARK (tilt);
BENCHMARK (shelf);
// 0 high-pass, 1 gentle low-pass, 2 steep low-pass.
BENCHMARK (band)->DenseRange (0, 2);
