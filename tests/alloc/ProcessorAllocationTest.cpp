#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation in this executable goes through here, so the test can count the ones
// made while the processor runs.
namespace
{
    std::atomic<bool> counting { false };
    std::atomic<long> allocations { 0 };

    void* allocate (std::size_t size)
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        const auto align = static_cast<std::size_t> (alignment);
        if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

using namespace ProcessorHarness;

TEST (ProcessorAllocation, SteadyParametersAllocateNothingAfterTheFirstBlock)
{
    struct Case { int circuit; bool destroy; float react; float tone; float filter; int channels; int block; };
    const Case cases[] = {
        { 0, false, 0.4f, 0.0f, 0.5f, 2, 512 },
        { 1, true, -0.6f, 0.5f, 0.8f, 2, 512 },   // steep high cut
        { 2, false, 0.0f, -0.3f, 0.2f, 2, 64 },   // low cut
        { 3, true, 1.0f, 1.0f, 0.6f, 1, 256 },    // mono
        { 4, false, 0.4f, -1.0f, 0.95f, 2, 100 }, // blocks shorter than announced
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("circuit " + juce::String (c.circuit));
        SorvexProcessor processor;
        setParameter (processor, "mode", (float) c.circuit);
        setParameter (processor, "punish", c.destroy ? 1.0f : 0.0f);
        setParameter (processor, "react", c.react);
        setParameter (processor, "tone", c.tone);
        setParameter (processor, "filter", c.filter);
        setParameter (processor, "drive", 0.6f);
        setParameter (processor, "mix", 0.8f);
        processor.prepareToPlay (48000.0, 512);

        const int numBlocks = 400;
        auto audio = noise (c.channels, c.block * numBlocks, 0.5f);
        process (processor, audio, c.block, 0, c.block);

        allocations = 0;
        counting = true;
        process (processor, audio, c.block, c.block, c.block * numBlocks);
        counting = false;

        EXPECT_EQ (allocations.load(), 0);
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
