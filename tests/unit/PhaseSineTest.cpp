#include "signal_chain/PhaseSine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The vector sine over the phases the ring-modulation oscillator feeds it (one turn, densely,
// and the phases next to every quarter turn, where the reduction is hardest), over the rest
// of its reduced range, and beyond it, where the C library takes over; infinities, NaN, and
// arrays of every length around the vector width.
namespace
{
    constexpr double kMaxUlps = 0.5001; // the bound stated beside PhaseSine::sin
    constexpr double kTwoPi = 6.283185307179586;

    // Whether value is sin (x) within kMaxUlps of the float spacing at the exact result, taken
    // in long double (subnormal results counted at the smallest normal spacing).
    bool withinBound (float value, double x)
    {
        const long double exact = std::sin ((long double) x);
        const int exponent = std::max (std::ilogb ((float) exact), std::numeric_limits<float>::min_exponent - 1);
        return std::abs ((long double) value - exact) <= kMaxUlps * std::ldexp (1.0L, exponent - 23);
    }

    void expectWithinBound (const std::vector<double>& phases)
    {
        std::vector<float> sines (phases.size());
        PhaseSine::sin (phases.data(), sines.data(), phases.size());

        int failures = 0;
        for (size_t i = 0; i < phases.size() && failures < 5; ++i)
            if (! withinBound (sines[i], phases[i]))
            {
                ADD_FAILURE() << "sin (" << phases[i] << ") gave " << sines[i] << ", exact " << std::sin (phases[i]);
                ++failures;
            }
    }
}

TEST (PhaseSine, WithinItsBoundOverOneTurn)
{
    std::vector<double> phases;
    constexpr int kSteps = 4000000;
    for (int i = 0; i < kSteps; ++i)
        phases.push_back (kTwoPi * i / kSteps);

    // The doubles around every quarter turn, where the sine or cosine passes through zero.
    for (int quarter = 0; quarter <= 4; ++quarter)
    {
        double x = quarter * kTwoPi / 4.0;
        for (int i = 0; i < 200; ++i)
            x = std::nextafter (x, -1.0);
        for (int i = 0; i < 400; ++i, x = std::nextafter (x, 10.0))
            phases.push_back (x);
    }
    expectWithinBound (phases);
}

TEST (PhaseSine, WithinItsBoundOverTheReducedRangeAndLibraryBeyond)
{
    std::vector<double> phases;
    for (double x = 1.0e-300; x < 1.0e30; x *= 1.0007)
    {
        phases.push_back (x);
        phases.push_back (-x);
    }
    expectWithinBound (phases);

    // Beyond the reduced range every phase gives the C library's sine exactly.
    std::vector<float> sines (phases.size());
    PhaseSine::sin (phases.data(), sines.data(), phases.size());
    for (size_t i = 0; i < phases.size(); ++i)
        if (std::abs (phases[i]) >= 1048576.0)
            ASSERT_EQ (sines[i], (float) std::sin (phases[i])) << phases[i];
}

TEST (PhaseSine, KeepsZerosAndNaN)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double phases[] = { 0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::quiet_NaN() };
    float sines[5];
    PhaseSine::sin (phases, sines, 5);

    EXPECT_EQ (sines[0], 0.0f);
    EXPECT_FALSE (std::signbit (sines[0]));
    EXPECT_EQ (sines[1], 0.0f);
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE (std::isnan (sines[i])) << phases[i];
}

TEST (PhaseSine, EveryLengthAndTailMatchesElementwise)
{
    // Lengths around the vector width: the tail must be computed and nothing past it touched.
    for (size_t length = 0; length <= 11; ++length)
    {
        SCOPED_TRACE (length);
        std::vector<double> phases (length);
        std::vector<float> sines (length + 1), single (length);
        for (size_t i = 0; i < length; ++i)
            phases[i] = 0.77 * (double) i - 1.3;
        sines[length] = 42.0f; // a guard past the end

        PhaseSine::sin (phases.data(), sines.data(), length);
        for (size_t i = 0; i < length; ++i)
        {
            PhaseSine::sin (&phases[i], &single[i], 1);
            EXPECT_EQ (sines[i], single[i]);
            EXPECT_TRUE (withinBound (sines[i], phases[i]));
        }
        EXPECT_EQ (sines[length], 42.0f);
    }
}
