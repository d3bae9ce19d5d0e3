#include "signal_chain/PhaseSine.h"

#include "signal_chain/VectorClones.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    using Doubles = double __attribute__ ((vector_size (32)));
    using Longs = std::int64_t __attribute__ ((vector_size (32)));
    using Floats = float __attribute__ ((vector_size (16)));

    constexpr size_t kLanes = 4;

    // Up to here a quarter-turn count times the first part of pi / 2 is exact in a double.
    constexpr double kLargestReduced = 1048576.0; // 2^20

    constexpr double kTwoOverPi = 0.63661977236758134308;
    // pi / 2 in two parts: the first with 33 significant bits, so that n times it is exact.
    constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
    constexpr double kHalfPiLow = 6.07710050650619224932e-11;
    constexpr double kShifter = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer

    // Taylor series on |r| <= pi / 4, highest power first: sin to r^15 and cos to r^16 (each
    // truncated below 5e-17).
    constexpr double kSinTaylor[] = { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                      -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0 };
    constexpr double kCosTaylor[] = { 1.0 / 20922789888000.0, -1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0,
                                      1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -1.0 / 2.0, 1.0 };

    SORVEX_LANE_HELPER Doubles splat (double value) { return Doubles { value, value, value, value }; }

    template <size_t size>
    SORVEX_LANE_HELPER Doubles series (const double (&coefficients)[size], Doubles rSquared)
    {
        Doubles p = splat (coefficients[0]);
        for (size_t n = 1; n < size; ++n)
            p = p * rSquared + coefficients[n];
        return p;
    }

    // sin on four lanes: x = n pi / 2 + r with |r| <= pi / 4, then sin r, cos r, -sin r or -cos r
    // by the quarter turn n.
    SORVEX_LANE_HELPER Doubles sinLanes (Doubles x)
    {
        const Doubles shifted = x * kTwoOverPi + kShifter;
        const Doubles n = shifted - kShifter;
        const Doubles r = (x - n * kHalfPiHigh) - n * kHalfPiLow;
        const Doubles r2 = r * r;

        const Doubles sinR = r * series (kSinTaylor, r2);
        const Doubles cosR = series (kCosTaylor, r2);

        const Longs quarter = (Longs) shifted - (Longs) splat (kShifter);
        const Doubles value = (quarter & 1) != 0 ? cosR : sinR;
        return (quarter & 2) != 0 ? -value : value;
    }

    // sin of n phases (four or fewer) through one vector; a lane out of the reduced range goes
    // through the C library.
    SORVEX_LANE_HELPER void sinOfRun (const double* phases, float* sines, size_t n)
    {
        Doubles x = {};
        std::memcpy (&x, phases, n * sizeof (double));
        const Floats result = __builtin_convertvector (sinLanes (x), Floats);
        std::memcpy (sines, &result, n * sizeof (float));

        // NaN fails the comparison as well.
        const Longs inRange = (x < kLargestReduced) & (x > -kLargestReduced);
        for (size_t i = 0; i < n; ++i)
            if (inRange[i] == 0)
                sines[i] = (float) std::sin (phases[i]);
    }
}

SORVEX_VECTOR_CLONES
void PhaseSine::sin (const double* phases, float* sines, size_t count)
{
    // Whole vectors with a length known here, so they are loaded and stored as one; then the rest.
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        sinOfRun (phases + i, sines + i, kLanes);
    if (i < count)
        sinOfRun (phases + i, sines + i, count - i);
}
