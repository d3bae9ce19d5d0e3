#include "signal_chain/VectorExp.h"
#include "support/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The vector exp against the C library's expf, whose steps it repeats: a spread of all float
// bit patterns, every float of the range React's exponent takes, the edges of the fast steps,
// the special values one by one, and arrays of every length around the vector width.
namespace
{
    constexpr float kInf = std::numeric_limits<float>::infinity();

    // Runs the vector exp over the inputs and reports the first few that differ from the
    // library's, bit for bit (any NaN for a NaN).
    void expectLibraryBits (const std::vector<float>& inputs)
    {
        auto values = inputs;
        VectorMath::exp (values.data(), values.size());

        int failures = 0;
        for (size_t i = 0; i < inputs.size() && failures < 5; ++i)
        {
            const float expected = std::exp (inputs[i]);
            const bool same = std::isnan (expected) ? std::isnan (values[i]) : std::memcmp (&expected, &values[i], sizeof expected) == 0;
            if (! same)
            {
                ADD_FAILURE() << "exp (" << inputs[i] << ") gave " << values[i] << ", the library " << expected;
                ++failures;
            }
        }
    }
}

TEST (VectorExp, GivesTheLibraryBitsOverTheWholeRange)
{
    std::vector<float> inputs;
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 251)
        inputs.push_back (fromBits ((std::uint32_t) bits));

    // A denser spread from -2 to 2 (React's exponent stays within about +-1.4), and every
    // float around 88, where the fast steps end.
    for (std::uint32_t bits = 0; bits <= 0x40000000u; bits += 61)
        for (const std::uint32_t sign : { 0u, 0x80000000u })
            inputs.push_back (fromBits (bits | sign));
    for (const std::uint32_t edge : { 0x42b00000u, 0xc2b00000u })
        for (std::uint32_t bits = edge - 4096; bits <= edge + 4096; ++bits)
            inputs.push_back (fromBits (bits));

    expectLibraryBits (inputs);
}

TEST (VectorExp, KeepsLimitsAndNaN)
{
    const float inputs[] = { kInf, -kInf, 0.0f, -0.0f, 88.8f, -104.0f, 1.0e-30f, -1.0e-30f };
    const float expected[] = { kInf, 0.0f, 1.0f, 1.0f, kInf, 0.0f, 1.0f, 1.0f };
    for (size_t i = 0; i < std::size (inputs); ++i)
    {
        SCOPED_TRACE (inputs[i]);
        float value = inputs[i];
        VectorMath::exp (&value, 1);
        EXPECT_EQ (value, expected[i]);
    }

    float nan = std::numeric_limits<float>::quiet_NaN();
    VectorMath::exp (&nan, 1);
    EXPECT_TRUE (std::isnan (nan));
}

TEST (VectorExp, EveryLengthAndTailMatchesElementwise)
{
    // Lengths around the vector width, a group with a lane past the fast steps among them:
    // the tail must be computed and nothing past it touched.
    for (size_t length = 0; length <= 11; ++length)
    {
        SCOPED_TRACE (length);
        std::vector<float> values (length + 1);
        for (size_t i = 0; i < length; ++i)
            values[i] = i == 5 ? 95.0f : 0.37f * (float) i - 1.3f;
        values[length] = 42.0f; // a guard past the end

        const std::vector<float> inputs (values.begin(), values.begin() + (std::ptrdiff_t) length);
        VectorMath::exp (values.data(), length);
        for (size_t i = 0; i < length; ++i)
            EXPECT_EQ (values[i], std::exp (inputs[i]));
        EXPECT_EQ (values[length], 42.0f);
    }
}
