#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

// The whole processBlock, as a host drives it: one stereo block per iteration, parameters
// steady. The real-time factor is seconds of audio processed per second of CPU.
namespace
{
    constexpr const char* kCircuits[] = { "Retro", "Alien", "Tape", "Fuzz", "Cold" };

    void setParameter (SorvexProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Arguments: sample rate, block size, circuit, Destroy.
    void processBlockBench (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int blockSize = (int) state.range (1);
        const int circuit = (int) state.range (2);
        const bool destroy = state.range (3) != 0;

        SorvexProcessor processor;
        setParameter (processor, "drive", 0.5f);
        setParameter (processor, "react", 0.4f);
        setParameter (processor, "mode", (float) circuit);
        setParameter (processor, "punish", destroy ? 1.0f : 0.0f);
        processor.prepareToPlay (rate, blockSize);

        // A second of noise, played in a loop, so the envelopes see a real signal.
        const int length = (int) rate;
        juce::AudioBuffer<float> source (2, length);
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                source.setSample (ch, i, uniform (generator));

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        // The copy into the block is timed too; it is a tiny part of the cost, and pausing the
        // timer for it would cost more than it saves on short blocks.
        for (auto _ : state)
        {
            if (position + blockSize > length)
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, position, blockSize);
            position += blockSize;

            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        state.SetLabel (std::string (kCircuits[circuit]) + (destroy ? " Destroy" : ""));
        // kIsIterationInvariantRate multiplies by the iterations and divides by the CPU time.
        state.counters["realtime"] = benchmark::Counter ((double) blockSize / rate,
                                                         benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK (processBlockBench)
    ->ArgNames ({ "rate", "block", "circuit", "destroy" })
    ->ArgsProduct ({ { 44100, 48000 }, { 64, 512 }, { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
