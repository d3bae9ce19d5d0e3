// The reduction, the table and the polynomial below follow glibc's expf (from Arm's optimized
// routines) and use its constants.

#include "signal_chain/VectorExp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    using VectorMath::Doubles4;
    using VectorMath::Floats4;
    using VectorMath::Ints4;
    using VectorMath::Longs4;

    // x 32 / ln 2 = k + r, with k rounded to nearest by adding and taking away 1.5 x 2^52.
    constexpr double kThirtyTwoOverLn2 = 0x1.71547652b82fep+0 * 32, kRoundingShift = 0x1.8p+52;

    // 2^(r / 32) ~ c0 r^3 + c1 r^2 + c2 r + 1 for r in [-1/2, 1/2].
    constexpr double kC0 = 0x1.c6af84b912394p-5 / (32 * 32 * 32), kC1 = 0x1.ebfce50fac4f3p-3 / (32 * 32);
    constexpr double kC2 = 0x1.62e42ff0c52d6p-1 / 32;

    // The bits of 2^(i / 32) rounded to double, less i << 47, so that adding k << 47 for any k
    // with k mod 32 = i gives the bits of 2^(k / 32).
    constexpr std::uint64_t kPowersOfTwo[32] = {
        0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
        0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
        0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
        0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
        0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
        0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
        0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
        0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
    };

    // From here glibc leaves its fast steps: |x| of 88 and more, the infinities and NaN.
    constexpr std::int32_t kLargeBits = 0x42b00000;

    // glibc's expf of four values.
    SORVEX_ALWAYS_INLINE inline Floats4 expOfFour (Floats4 values)
    {
        const Ints4 large = ((Ints4) values & 0x7fffffff) >= kLargeBits;
        if ((large[0] | large[1] | large[2] | large[3]) != 0)
        {
            for (int i = 0; i < 4; ++i)
                values[i] = std::exp (values[i]);
            return values;
        }

        const Doubles4 z = kThirtyTwoOverLn2 * __builtin_convertvector (values, Doubles4);
        const Doubles4 shifted = z + kRoundingShift;
        const Longs4 k = (Longs4) shifted;
        const Doubles4 r = z - (shifted - kRoundingShift);

        Longs4 powerBits;
        for (int i = 0; i < 4; ++i)
            powerBits[i] = (std::int64_t) kPowersOfTwo[k[i] & 31];
        const Doubles4 power = (Doubles4) (powerBits + (k << 47));

        const Doubles4 cubicAndSquare = kC0 * r + kC1;
        const Doubles4 r2 = r * r;
        const Doubles4 linear = kC2 * r + 1.0;
        const Doubles4 y = (cubicAndSquare * r2 + linear) * power;
        return __builtin_convertvector (y, Floats4);
    }
}

SORVEX_FMA_CLONES
void VectorMath::exp (float* values, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Floats4 four;
        std::memcpy (&four, values + i, sizeof four);
        four = expOfFour (four);
        std::memcpy (values + i, &four, sizeof four);
    }

    if (i < count)
    {
        Floats4 rest = {};
        std::memcpy (&rest, values + i, (count - i) * sizeof (float));
        rest = expOfFour (rest);
        std::memcpy (values + i, &rest, (count - i) * sizeof (float));
    }
}
