// The reduction and the polynomials below follow glibc's sinf (from Arm's optimized
// routines) and use its constants.

#include "signal_chain/VectorSine.h"

#include <cmath>
#include <cstdint>

namespace
{
    using VectorMath::Doubles4;
    using VectorMath::Floats4;
    using VectorMath::Ints4;
    using VectorMath::Longs4;
    using VectorMath::select;

    // 2 / pi scaled by 2^24, so that the quadrant lands in the top byte of the integer; pi / 2.
    constexpr double kTwoOverPiScaled = 0x1.45F306DC9C883p+23;
    constexpr double kHalfPi = 0x1.921FB54442D18p0;

    // Cosine polynomial c0 + c1 x^2 + c2 x^4 + (c3 + c4 x^2) x^6 and sine polynomial
    // x + s1 x^3 + (s2 + s3 x^2) x^5 on [-pi/4, pi/4].
    constexpr double kC0 = 0x1p0, kC1 = -0x1.ffffffd0c621cp-2, kC2 = 0x1.55553e1068f19p-5;
    constexpr double kC3 = -0x1.6c087e89a359dp-10, kC4 = 0x1.99343027bf8c3p-16;
    constexpr double kS1 = -0x1.555545995a603p-3, kS2 = 0x1.1107605230bc4p-7, kS3 = -0x1.994eb3774cf24p-13;

    // Magnitude bit patterns where the steps change: below 2^-12 sin (x) is x, below 0.75 no
    // reduction is needed, from 120 on the single-step reduction is no longer accurate.
    constexpr std::int32_t kTinyBits = 0x39800000, kUnreducedBits = 0x3f400000, kReducibleBits = 0x42f00000;
}

SORVEX_FMA_CLONES
VectorMath::Floats4 VectorMath::sinOfFour (Floats4 values)
{
    const Ints4 magnitude = (Ints4) values & 0x7fffffff;
    const Doubles4 x = __builtin_convertvector (values, Doubles4);

    // Quadrant n and the remainder r = x - n pi / 2, for the values that need reducing.
    const Ints4 reduce = magnitude >= kUnreducedBits;
    const Ints4 scaled = __builtin_convertvector (x * kTwoOverPiScaled, Ints4);
    const Ints4 n = ((scaled + 0x800000) >> 24) & reduce;
    const Doubles4 r = x - __builtin_convertvector (n, Doubles4) * kHalfPi;

    // Even quadrants take the sine polynomial, odd ones the cosine's; quadrants 2 and 3 negate.
    const Longs4 odd = __builtin_convertvector ((n & 1) != 0, Longs4);
    const Longs4 negate = __builtin_convertvector ((n & 2) != 0, Longs4);
    const Doubles4 r2 = r * r;

    const Doubles4 signedR = select (negate, -r, r);
    const Doubles4 r3 = signedR * r2;
    const Doubles4 sine = (signedR + r3 * kS1) + (r3 * r2) * (kS2 + r2 * kS3);

    const Doubles4 r4 = r2 * r2;
    const Doubles4 cosine = ((kC0 + r2 * kC1) + r4 * kC2) + (r4 * r2) * (kC3 + r2 * kC4);

    const Doubles4 result = select (odd, select (negate, -cosine, cosine), sine);
    Floats4 sines = __builtin_convertvector (result, Floats4);
    sines = (Floats4) (((Ints4) values & (magnitude < kTinyBits)) | ((Ints4) sines & (magnitude >= kTinyBits)));

    // Past the fast reduction's range (rare here), lane by lane.
    const Ints4 outside = magnitude >= kReducibleBits;
    if ((outside[0] | outside[1] | outside[2] | outside[3]) != 0)
        for (int i = 0; i < 4; ++i)
            if (outside[i] != 0)
                sines[i] = std::sin (values[i]);

    return sines;
}
