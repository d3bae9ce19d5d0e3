// The tanh and expm1 steps below reproduce glibc's tanhf and expm1f, which derive from Sun's
// fdlibm and carry its notice:
//
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted,
//   provided that this notice is preserved.

#include "signal_chain/VectorMath.h"

#include "signal_chain/VectorClones.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
using Floats8 = float __attribute__ ((vector_size (32)));
using Ints8 = std::int32_t __attribute__ ((vector_size (32)));
using VectorMath::Floats4;
using VectorMath::Ints4;
using VectorMath::select;
using VectorMath::kShortRangeSaturated;
using VectorMath::kShortRangeUnreduced;

// glibc's tanhf on all lanes of a float vector type and its integer twin.
template <typename FloatVector, typename IntVector>
struct TanhLanes
{
    using Floats = FloatVector;
    using Ints = IntVector;
    static constexpr size_t kLanes = sizeof (Floats) / sizeof (float);

    template <typename Vector, typename Scalar>
    static SORVEX_LANE_HELPER Vector splat (Scalar value)
    {
        Vector v;
        for (size_t i = 0; i < kLanes; ++i)
            v[i] = value;
        return v;
    }

    static SORVEX_LANE_HELPER Floats fromBits (std::uint32_t bits) { return (Floats) splat<Ints> ((std::int32_t) bits); }
    static SORVEX_LANE_HELPER Ints bitsOf (Floats x) { return (Ints) x; }

    // y x 2^k, by adding k to the exponent field (as glibc does; no overflow check needed here).
    static SORVEX_LANE_HELPER Floats scaleByPowerOfTwo (Floats y, Ints k) { return (Floats) (bitsOf (y) + (k << 23)); }

    // What every branch of glibc's expm1f builds its result from, given the reduced argument
    // x and its square: hxs = x x / 2 and the quotient e0. glibc's hxs, x times x / 2, is x
    // squared halved, the same bits; the polynomial's first product takes x squared and the
    // halved q5 so it need not wait for the halving.
    struct Quotient
    {
        Floats hxs, e0;
    };

    static SORVEX_LANE_HELPER Quotient expm1Quotient (Floats x, Floats xx)
    {
        const Floats q1 = fromBits (0xbd088889), q2 = fromBits (0x3ad00d01), q3 = fromBits (0xb8a670cd);
        const Floats q4 = fromBits (0x36867e54), halfQ5 = fromBits (0xb3d7edbb);
        const Floats one = splat<Floats> (1.0f), half = splat<Floats> (0.5f);
        const Floats hfx = half * x;
        const Floats hxs = half * xx;
        const Floats r1 = one + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + xx * halfQ5))));
        const Floats t3 = 3.0f - r1 * hfx;
        return { hxs, hxs * ((r1 - t3) / (6.0f - x * t3)) };
    }

    // glibc's expm1f of the argument its tanhf passes for v, 2|v| from |v| = 1 up and -2|v|
    // below, given the lanes where |v| is at least 1, as far as tanh sees it. Each branch of
    // the scalar code is computed and the right one selected per lane. What picks a branch is
    // worked out from v beside the float steps, so none of it lengthens their chain.
    static SORVEX_LANE_HELPER Floats expm1OfTwiceAbs (Floats v, Ints atLeastOne)
    {
        const Floats ln2Hi = fromBits (0x3f317180), ln2Lo = fromBits (0x3717f7d1), twoInvLn2 = fromBits (0x4038aa3b);
        const Floats zero = {}, one = splat<Floats> (1.0f), half = splat<Floats> (0.5f);
        const Ints sign = bitsOf (v) & (std::int32_t) 0x80000000;
        const Ints magnitude = bitsOf (v) & 0x7fffffff;
        const Floats ax = (Floats) magnitude;
        const Ints negative = ~atLeastOne & (std::int32_t) 0x80000000; // the sign of u
        const Floats u = (Floats) (bitsOf (ax + ax) ^ negative);

        // glibc's thresholds on |u|, halved to apply to |v| (exactly, as doubling is exact).
        const Ints kIsZero = magnitude <= kShortRangeUnreduced; // |u| up to 0.5 ln2
        const Ints kIsMinusOne = magnitude < 0x3f051592; // |u| below 1.5 ln2, k 0 included

        // Argument reduction: u = k ln2 + x, with c the rounding error of x. Beyond the
        // thresholds k is u / ln2 + 1/2 towards u's sign, truncated, with u / ln2 taken as
        // v times 2 / ln2 with the sign of u / v (the same product); below them the product
        // is zeroed and the offset is k itself.
        const Floats kPerV = select (kIsMinusOne, zero, (Floats) (bitsOf (twoInvLn2) ^ negative ^ sign));
        const Floats kOffset = select (kIsZero, zero, select (kIsMinusOne, -one, (Floats) (bitsOf (half) ^ negative)));
        const Ints k = __builtin_convertvector (kPerV * v + kOffset, Ints);
        const Floats t = __builtin_convertvector (k, Floats);
        const Floats hi = u - t * ln2Hi;
        const Floats lo = t * ln2Lo;
        const Floats x = hi - lo;
        const Floats c = (hi - x) - lo;

        const auto [hxs, e0] = expm1Quotient (x, x * x);
        const Floats e = (x * (e0 - c) - c) - hxs;

        // glibc's result for k from -1 to 22 is (1 - 2^-k - (e - x)) 2^k: for k = 0 (where c is
        // 0) that is its x - (x e0 - hxs), and for k = -1 its (x - e) / 2 - 1/2, bit for bit;
        // below |u| = 2^-25 it is u, glibc's shortcut there. Below -1 and above 56 the result
        // is (1 - (e - x)) 2^k - 1. From 23 to 56 glibc orders the steps otherwise to keep
        // expm1's last bits, which tanh's 1 - 2 / (t + 2) does not see there (|x| of 7.8 and
        // more): the first form gives it the same bits, checked over every float.
        const Ints far = k < -1 || k > 56;
        const Floats twoToMinusK = (Floats) ((127 - k) << 23);
        const Floats lead = select (far, one, one - twoToMinusK);
        const Floats trail = select (far, one, zero);
        return scaleByPowerOfTwo (lead - (e - x), k) - trail;
    }

    // glibc's tanhf of v given t = expm1f (2|v|) where atLeastOne is set, expm1f (-2|v|)
    // elsewhere, with the lanes marked saturated (at least as large as 22, glibc's own bound,
    // or as any value whose tanh rounds to +-1) set to +-1 whatever t.
    static SORVEX_LANE_HELPER Floats tanhOfExpm1 (Floats v, Floats t, Ints atLeastOne, Ints saturated)
    {
        const Ints sign = bitsOf (v) & (std::int32_t) 0x80000000;
        const Ints magnitude = bitsOf (v) & 0x7fffffff;
        const Floats one = splat<Floats> (1.0f), two = splat<Floats> (2.0f);
        const Floats signedOne = (Floats) (bitsOf (one) | sign), signedTwo = (Floats) (bitsOf (two) | sign);

        // glibc's 1 - 2 / (t + 2) and -t / (t + 2), with the sign of x put on their numerators
        // (the same bits as negating the results, and off the chain).
        const Floats fromOne = signedOne - signedTwo / (t + two);
        const Floats belowOne = (Floats) (bitsOf (t) ^ sign ^ (std::int32_t) 0x80000000) / (t + two);

        // Where t is of no use: |x| below 2^-55 (zeros included), saturated (infinities
        // included) and NaN. They go in with belowOne, which is ready first.
        const Ints tiny = magnitude < 0x24000000;
        const Ints special = tiny || saturated;
        Floats specialValue = select (tiny, v * (one + v), signedOne);
        specialValue = select (magnitude > 0x7f800000, v + v, specialValue);
        return select (atLeastOne && ! special, fromOne, select (special, specialValue, belowOne));
    }

    // glibc's tanhf.
    static SORVEX_LANE_HELPER Floats tanhLanes (Floats v)
    {
        const Ints magnitude = bitsOf (v) & 0x7fffffff;
        const Ints atLeastOne = magnitude >= 0x3f800000;
        return tanhOfExpm1 (v, expm1OfTwiceAbs (v, atLeastOne), atLeastOne, magnitude >= 0x41b00000);
    }

    // glibc's tanhf where every lane is in VectorMath::inShortTanhRange: |v| up to 0.1732868,
    // where expm1f (-2|v|) takes its branch without argument reduction (k = 0, whose result is
    // x - (x e0 - hxs) with x = -2|v|), and the rest rounded to +-1.
    static SORVEX_LANE_HELPER Floats shortRangeTanhLanes (Floats v)
    {
        const Floats twiceV = v + v;
        const Floats x = (Floats) (bitsOf (twiceV) | (std::int32_t) 0x80000000);
        const auto [hxs, e0] = expm1Quotient (x, twiceV * twiceV);
        const Ints notAtLeastOne = {};
        return tanhOfExpm1 (v, x - (x * e0 - hxs), notAtLeastOne, (bitsOf (v) & 0x7fffffff) >= kShortRangeSaturated);
    }
};
}

namespace
{
    // tanh of n values (a vector's worth or fewer) through one vector of the given lanes.
    template <typename Lanes>
    SORVEX_LANE_HELPER void tanhOfRun (float* values, size_t n)
    {
        typename Lanes::Floats v = {};
        std::memcpy (&v, values, n * sizeof (float));
        v = Lanes::tanhLanes (v);
        std::memcpy (values, &v, n * sizeof (float));
    }
}

SORVEX_VECTOR_CLONES
void VectorMath::tanh (float* values, size_t count)
{
    using Wide = TanhLanes<Floats8, Ints8>;
    using Narrow = TanhLanes<Floats4, Ints4>;

    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        tanhOfRun<Wide> (values + i, 8);

    // Then four at once (the feedback loop's four tangents per sample), then the last few.
    if (i + 4 <= count)
    {
        tanhOfRun<Narrow> (values + i, 4);
        i += 4;
    }
    if (i < count)
        tanhOfRun<Narrow> (values + i, count - i);
}

SORVEX_VECTOR_CLONES
VectorMath::Floats4 VectorMath::tanhOfFour (Floats4 values)
{
    return TanhLanes<Floats4, Ints4>::tanhLanes (values);
}

SORVEX_VECTOR_CLONES
VectorMath::Floats4 VectorMath::tanhOfFourInShortRange (Floats4 values)
{
    return TanhLanes<Floats4, Ints4>::shortRangeTanhLanes (values);
}
