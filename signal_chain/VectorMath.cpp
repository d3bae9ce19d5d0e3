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

    // glibc's expm1f, for the arguments its tanhf passes: 2|x| in [2, 44) and -2|x| in (-2, 0].
    // Each branch of the scalar code is computed and the right one selected per lane.
    static SORVEX_LANE_HELPER Floats expm1ForTanh (Floats u)
    {
        const Floats ln2Hi = fromBits (0x3f317180), ln2Lo = fromBits (0x3717f7d1), invLn2 = fromBits (0x3fb8aa3b);
        const Floats q1 = fromBits (0xbd088889), q2 = fromBits (0x3ad00d01), q3 = fromBits (0xb8a670cd);
        const Floats q4 = fromBits (0x36867e54), q5 = fromBits (0xb457edbb);
        const Floats one = splat<Floats> (1.0f), half = splat<Floats> (0.5f);
        const Ints magnitude = bitsOf (u) & 0x7fffffff;

        // Argument reduction: u = k ln2 + x, with c the rounding error of x. k is 0 up to
        // 0.5 ln2, -1 below 1.5 ln2 (u is negative there) and the nearest integer beyond.
        Ints k = __builtin_convertvector (invLn2 * u + select (u < 0.0f, -half, half), Ints);
        k = magnitude < 0x3f851592 ? splat<Ints> (-1) : k;
        k = magnitude <= 0x3eb17218 ? splat<Ints> (0) : k;
        const Floats t = __builtin_convertvector (k, Floats);
        const Floats hi = u - t * ln2Hi;
        const Floats lo = t * ln2Lo;
        const Floats x = hi - lo;
        const Floats c = (hi - x) - lo;

        const Floats hfx = half * x;
        const Floats hxs = x * hfx;
        const Floats r1 = one + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
        const Floats t3 = 3.0f - r1 * hfx;
        const Floats e0 = hxs * ((r1 - t3) / (6.0f - x * t3));

        const Floats whenK0 = x - (x * e0 - hxs);
        const Floats e = (x * (e0 - c) - c) - hxs;
        const Floats whenKMinus1 = half * (x - e) - half;
        const Floats whenFar = scaleByPowerOfTwo (one - (e - x), k) - one;
        const Floats twoToMinusK = (Floats) ((127 - k) << 23);
        const Floats whenBelow23 = scaleByPowerOfTwo ((one - twoToMinusK) - (e - x), k);
        const Floats when23AndUp = scaleByPowerOfTwo ((x - (e + twoToMinusK)) + one, k);

        Floats result = select (k < 23, whenBelow23, when23AndUp);
        result = select (k < -1 || k > 56, whenFar, result);
        result = select (k == -1, whenKMinus1, result);
        result = select (k == 0, whenK0, result);
        return select (magnitude < 0x33000000, u, result); // |u| < 2^-25: expm1 (u) is u
    }

    // glibc's tanhf.
    static SORVEX_LANE_HELPER Floats tanhLanes (Floats v)
    {
        const Ints sign = bitsOf (v) & (std::int32_t) 0x80000000;
        const Ints magnitude = bitsOf (v) & 0x7fffffff;
        const Floats ax = (Floats) magnitude;
        const Floats one = splat<Floats> (1.0f), two = splat<Floats> (2.0f);

        const Ints atLeastOne = magnitude >= 0x3f800000;
        const Floats twoAx = two * ax;
        const Floats t = expm1ForTanh (select (atLeastOne, twoAx, -twoAx));
        const Floats fromOne = one - two / (t + two);
        const Floats belowOne = -t / (t + two);

        Floats z = select (atLeastOne, fromOne, belowOne);
        z = select (magnitude >= 0x41b00000, one, z); // |x| >= 22 and infinities
        z = (Floats) (bitsOf (z) | sign);
        z = select (magnitude < 0x24000000, v * (one + v), z); // |x| < 2^-55, zeros included
        return select (magnitude > 0x7f800000, v + v, z);      // NaN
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
