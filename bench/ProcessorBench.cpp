#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

// The whole processBlock, as a host drives it: one stereo block per iteration, parameters
// steady, every circuit at 44.1, 48 and 96 kHz, blocks of 64 and 512, Drive 0.5 and 0.8,
// Destroy off and on. Named BM_ProcessBlock/<circuit>/<rate>/<block>/drive<d>[/destroy]. The
// counter "realtime" is seconds of audio processed per second of CPU.
namespace
{
    constexpr const char* kCircuits[] = { "Retro", "Alien", "Tape", "Fuzz", "Cold" };
    constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };
    constexpr int kBlockSizes[] = { 64, 512 };
    constexpr float kDrives[] = { 0.5f, 0.8f };
    constexpr float kReact = 0.4f;

    struct Case
    {
        int circuit;
        double rate;
        int blockSize;
        float drive;
        bool destroy;

        std::string name() const
        {
            return std::string ("BM_ProcessBlock/") + kCircuits[circuit] + "/" + (rate == 44100.0 ? "44.1" : std::to_string ((int) (rate / 1000.0)))
                 + "k/" + std::to_string (blockSize) + "/drive" + (drive == 0.5f ? "0.5" : "0.8") + (destroy ? "/destroy" : "");
        }
    };

    void setParameter (SorvexProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // A second of noise plus a 110 Hz sine, about -12 dBFS, played in a loop so the envelopes
    // see a real signal.
    juce::AudioBuffer<float> programme (double rate)
    {
        const int length = (int) rate;
        juce::AudioBuffer<float> source (2, length);
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> uniform (-0.15f, 0.15f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                source.setSample (ch, i, uniform (generator)
                                         + 0.15f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / rate));
        return source;
    }

    void processBlockBench (benchmark::State& state, Case c)
    {
        SorvexProcessor processor;
        setParameter (processor, "drive", c.drive);
        setParameter (processor, "react", kReact);
        setParameter (processor, "mode", (float) c.circuit);
        setParameter (processor, "punish", c.destroy ? 1.0f : 0.0f);
        processor.prepareToPlay (c.rate, c.blockSize);

        const auto source = programme (c.rate);
        const int length = source.getNumSamples();
        juce::AudioBuffer<float> block (2, c.blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        // The copy into the block is timed too; it is a tiny part of the cost, and pausing the
        // timer for it would cost more than it saves on short blocks.
        for (auto _ : state)
        {
            if (position + c.blockSize > length)
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, position, c.blockSize);
            position += c.blockSize;

            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        // kIsIterationInvariantRate multiplies by the iterations and divides by the CPU time.
        state.counters["realtime"] = benchmark::Counter ((double) c.blockSize / c.rate,
                                                         benchmark::Counter::kIsIterationInvariantRate);
    }

    const bool registered = []
    {
        for (int circuit = 0; circuit < 5; ++circuit)
            for (const double rate : kRates)
                for (const int blockSize : kBlockSizes)
                    for (const float drive : kDrives)
                        for (const bool destroy : { false, true })
                        {
                            const Case c { circuit, rate, blockSize, drive, destroy };
                            benchmark::RegisterBenchmark (c.name().c_str(), processBlockBench, c)
                                ->Unit (benchmark::kMicrosecond);
                        }
        return true;
    }();
}

BENCHMARK_MAIN();
