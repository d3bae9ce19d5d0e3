#pragma once

#include "signal_chain/VectorClones.h"

#include <cstddef>
#include <cstdint>

// Elementwise maths in place over short arrays, eight values at a time, then four. Built for the x86-64
// baseline (SSE2) and again for AVX2; the processor's best is picked once, when the library
// loads.
namespace VectorMath
{
    // tanh of each value, by glibc's tanhf (its expm1f-based algorithm with the same constants
    // and the same roundings, branches turned into selects, a few steps rearranged where that
    // provably keeps every bit), so the results are the bits glibc gives: checked over every
    // float against glibc 2.36. Against the exact tanh that is an error of at most 2.2 ULP
    // (2.6e-7 absolute). +-inf give +-1, NaN stays NaN, +-0 stay +-0. Expects no FMA
    // contraction (the file is built with -ffp-contract=off).
    void tanh (float* values, size_t count);

    using Floats4 = float __attribute__ ((vector_size (16)));
    using Ints4 = std::int32_t __attribute__ ((vector_size (16))); // lane masks and bit patterns of Floats4
    using Doubles4 = double __attribute__ ((vector_size (32)));    // Floats4 widened, for double-precision steps
    using Longs4 = std::int64_t __attribute__ ((vector_size (32))); // lane masks and bit patterns of Doubles4

    // Per lane, a where the mask is all ones and b where it is zero (the masks vector
    // comparisons give), for vectors of any width with an integer twin of their size.
    template <typename Mask, typename Vector>
    SORVEX_LANE_HELPER Vector select (Mask mask, Vector a, Vector b)
    {
        return (Vector) ((mask & (Mask) a) | (~mask & (Mask) b));
    }

    // The same tanh of four values handed over and back in one register, for loops where each
    // result feeds the next input: no trip through memory between the caller's arithmetic and
    // this one's. The same bits as tanh above.
    Floats4 tanhOfFour (Floats4 values);

    // Bit patterns of |x| up to which expm1f (-2|x|) needs no argument reduction (0.1732868),
    // and from which tanhf rounds to +-1 (9.0109134; found by trying every float).
    constexpr std::int32_t kShortRangeUnreduced = 0x3e317218, kShortRangeSaturated = 0x41102cb4;

    // Whether every lane of four values is within kShortRangeUnreduced, from
    // kShortRangeSaturated up, or NaN: where tanhOfFourInShortRange holds.
    inline bool inShortTanhRange (Floats4 values)
    {
        const Ints4 magnitude = (Ints4) values & 0x7fffffff;
        const Ints4 inRange = (magnitude <= kShortRangeUnreduced) | (magnitude >= kShortRangeSaturated);
        return (inRange[0] & inRange[1] & inRange[2] & inRange[3]) != 0;
    }

    // tanhOfFour's bits by fewer steps, for four values inShortTanhRange accepts (a feedback
    // loop driven into saturation has its input lanes beyond the range's top and its bias lanes
    // within its bottom most of the time).
    Floats4 tanhOfFourInShortRange (Floats4 values);
}
