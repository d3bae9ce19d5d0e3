/*
 * Replaces the C allocator entry points and every global operator new and delete with wrappers
 * that add one to an atomic total while a flag is raised, then runs the processor through the
 * harness and checks that total. Each test clears the total, raises the flag around only the span
 * it measures, and lowers it before reading. Construction, prepareToPlay and a first processed
 * block therefore go uncounted. Releases are forwarded to __libc_free and never counted. The file
 * brings its own main, which initialises JUCE like tests/TestMain.cpp but without calling
 * runWithoutADisplay.
 */
#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation in this executable goes through here, so the test can count the ones
// made while the processor runs: operator new, and malloc and its relatives, which JUCE's
// HeapBlock (audio buffers, filter states, arrays) uses directly. glibc exports its own
// implementations under __libc_ names for exactly this kind of wrapping.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // The flag gates counting and the total is read only after the flag is lowered; no other data
    // is ordered by these accesses, hence the relaxed memory orders in count.
    std::atomic<bool> counting { false };
    std::atomic<long> allocations { 0 };

    // Called before the real allocation, so a request that then fails is still counted.
    void count()
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    void* allocate (std::size_t size)
    {
        count();
        // A zero-byte request becomes one byte so that operator new hands back a distinct non-null
        // pointer; a null from malloc becomes std::bad_alloc, as the throwing forms must report
        // failure.
        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        count();
        // The requested alignment becomes memalign's first argument; sizes of zero are raised to
        // one as in allocate.
        if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
}

extern "C"
{
    // Sizes reach glibc unchanged, zero included; realloc counts on every call, whether it grows,
    // shrinks or releases the block.
    void* malloc (std::size_t size) { count(); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) { count(); return __libc_calloc (n, size); }
    void* realloc (void* p, std::size_t size) { count(); return __libc_realloc (p, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) { count(); return __libc_memalign (alignment, size); }
    void* memalign (std::size_t alignment, std::size_t size) { count(); return __libc_memalign (alignment, size); }
    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        count();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
    // Releasing is left uncounted: the tests measure acquisitions only.
    void free (void* p) { __libc_free (p); }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn allocate's std::bad_alloc into nullptr.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }

using namespace ProcessorHarness;

TEST (ProcessorAllocation, TheCounterSeesNewAndJuceBuffers)
{
    allocations = 0;
    counting = true;
    // The volatile pointer keeps the compiler from removing the new and delete pair, which it may
    // otherwise elide.
    std::vector<int>* volatile vector = new std::vector<int> (1000);
    delete vector;
    juce::AudioBuffer<float> buffer (2, 4096);  // HeapBlock: malloc, not operator new
    counting = false;
    // Three at least: the vector object, its 1000 ints and the buffer's HeapBlock.
    EXPECT_GE (allocations.load(), 3);
}

TEST (ProcessorAllocation, ABlockLongerThanAnyBeforeGrowsTheDryBuffer)
{
    SorvexProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto audio = noise (2, 1024, 0.5f);
    // The first block stays within the 256 samples announced to prepareToPlay.
    process (processor, audio, 256, 0, 256);

    allocations = 0;
    counting = true;
    // A single 1024-sample block, four times what was announced, must make at least one
    // allocation.
    process (processor, audio, 1024);
    counting = false;
    EXPECT_GT (allocations.load(), 0);
}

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
        // The first block runs uncounted, so anything set up lazily on it is allowed.
        process (processor, audio, c.block, 0, c.block);

        allocations = 0;
        counting = true;
        // Every later block is counted: for the block-100 case that is 399 blocks of 100 samples,
        // over 40,000 samples of noise, against the 512 announced.
        process (processor, audio, c.block, c.block, c.block * numBlocks);
        counting = false;

        EXPECT_EQ (allocations.load(), 0);
    }
}

TEST (ProcessorAllocation, HostBypassSwitchedBackAndForthAllocatesNothing)
{
    struct Case { int channels; int block; };
    const Case cases[] = { { 2, 512 }, { 1, 100 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, blocks of " + juce::String (c.block));
        SorvexProcessor processor;
        setParameter (processor, "drive", 0.6f);
        processor.prepareToPlay (48000.0, 512);

        const int numBlocks = 200;
        auto audio = noise (c.channels, c.block * numBlocks, 0.5f);
        process (processor, audio, c.block, 0, c.block);

        // Seven blocks each way: at 512 samples the return fade runs to its end, at 100 the
        // next bypass cuts it short.
        const int stretch = 7 * c.block;
        // Starts at normal so that the first toggle below switches to host bypass.
        auto path = Path::normal;
        allocations = 0;
        counting = true;
        // At 512 samples the stretch is 3584, so positions 512, 4096 and onwards give 29 stretches
        // over the 102,400 samples; the last is clipped by jmin. Blocks of 100 also give 29, over
        // 20,000 samples; either way the stretches alternate, starting with host bypass.
        for (int position = c.block; position < audio.getNumSamples(); position += stretch)
        {
            path = path == Path::normal ? Path::hostBypass : Path::normal;
            process (processor, audio, c.block, position, juce::jmin (position + stretch, audio.getNumSamples()), path);
        }
        counting = false;

        EXPECT_EQ (allocations.load(), 0);
    }
}

// This test needs no virtual display, so runWithoutADisplay is not called.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
