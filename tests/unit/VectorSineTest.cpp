#include "signal_chain/VectorSine.h"
#include "support/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The vector sine against the C library's sinf, whose steps it repeats: a spread of all float
// bit patterns (both signs, every exponent, subnormals, the range the single-step reduction
// covers and beyond it, infinities and NaNs) and the special values one by one.
namespace
{
    constexpr float kInf = std::numeric_limits<float>::infinity();

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    // The four sines of values[i .. i + 3] that differ from the library's, at most `room` of
    // them reported.
    int countDifferences (const std::vector<float>& values, size_t i, int room)
    {
        VectorMath::Floats4 four;
        std::memcpy (&four, &values[i], sizeof four);
        four = VectorMath::sinOfFour (four);

        int differences = 0;
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const float x = values[i + lane], expected = std::sin (x);
            const bool same = std::isnan (expected) ? std::isnan (four[lane]) : sameBits (four[lane], expected);
            if (! same)
            {
                if (differences < room)
                    ADD_FAILURE() << "sin (" << x << ") gave " << four[lane] << ", the library " << expected;
                ++differences;
            }
        }
        return differences;
    }
}

TEST (VectorSine, GivesTheLibraryBitsOverTheWholeRange)
{
    std::vector<float> inputs;
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 257)
        inputs.push_back (fromBits ((std::uint32_t) bits));
    while (inputs.size() % 4 != 0)
        inputs.push_back (0.5f);

    int differences = 0;
    for (size_t i = 0; i < inputs.size(); i += 4)
        differences += countDifferences (inputs, i, std::max (5 - differences, 0));
    EXPECT_EQ (differences, 0);
}

TEST (VectorSine, KeepsSignsHugeValuesInfinitiesAndNaN)
{
    // Mixed in one vector with ordinary values, so the lane-by-lane path runs beside the
    // vector one.
    const std::vector<float> values = {
        kInf, 0.3f, -kInf, 2.0f,
        std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f, 1.0e-30f,
        1.0e30f, -119.9f, 120.0f, -3.0e5f,
        1.0e-40f, -1.0e-7f, 0.75f, -0.7499999f,
    };

    for (size_t i = 0; i < values.size(); i += 4)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (countDifferences (values, i, 4), 0);
    }

    VectorMath::Floats4 zeros = { 0.0f, -0.0f, kInf, -kInf };
    zeros = VectorMath::sinOfFour (zeros);
    EXPECT_FALSE (std::signbit (zeros[0]));
    EXPECT_TRUE (std::signbit (zeros[1]));
    EXPECT_TRUE (std::isnan (zeros[2]));
    EXPECT_TRUE (std::isnan (zeros[3]));
}
