#include "signal_chain/VectorMath.h"
#include "support/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The vector tanh over every input the saturation stage can feed it: a spread of all float bit
// patterns (both signs, every exponent, subnormals, infinities and NaNs), the special values one
// by one, and arrays of every length around the vector width.
namespace
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr double kMaxUlps = 2.5; // the bound stated beside VectorMath::tanh is 2.2

    // Distance from the exact tanh, in units in the last place of the float nearest to it
    // (subnormal results counted at the smallest normal spacing).
    double ulpsFromExact (float value, float x)
    {
        const double exact = std::tanh ((double) x);
        const int exponent = std::max (std::ilogb ((float) exact), std::numeric_limits<float>::min_exponent - 1);
        return std::abs ((double) value - exact) / std::ldexp (1.0, exponent - 23);
    }
}

TEST (VectorMath, TanhWithinItsBoundOverTheWholeRange)
{
    std::vector<float> inputs;
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 251)
        inputs.push_back (fromBits ((std::uint32_t) bits));

    auto values = inputs;
    VectorMath::tanh (values.data(), values.size());

    int failures = 0;
    for (size_t i = 0; i < inputs.size() && failures < 5; ++i)
    {
        const float x = inputs[i];
        const bool ok = std::isnan (x) ? std::isnan (values[i]) : ulpsFromExact (values[i], x) <= kMaxUlps;
        if (! ok)
        {
            ADD_FAILURE() << "tanh (" << x << ") gave " << values[i] << ", exact " << std::tanh ((double) x);
            ++failures;
        }
    }
}

#if defined (__GLIBC__)
TEST (VectorMath, TanhGivesTheLibraryBits)
{
    // A spread over all bit patterns, and every float near the points where glibc's tanhf and
    // expm1f change branch: |x| = 2^-55, 2^-26 (expm1's shortcut), 0.5 ln2 / 2 and 1.5 ln2 / 2
    // (k = 0 and -1), 1, where k reaches 23 and 57 (about 7.8 and 19.58), 22, and the infinities.
    const std::uint32_t branchPoints[] = { 0x24000000, 0x32800000, 0x3e317218, 0x3f051592, 0x3f800000,
                                           0x40f98872, 0x419ca6b9, 0x41b00000, 0x7f800000 };
    std::vector<float> inputs;
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 251)
        inputs.push_back (fromBits ((std::uint32_t) bits));
    for (const std::uint32_t point : branchPoints)
        for (std::uint32_t bits = point - 65536; bits <= point + 65536; ++bits)
            for (const std::uint32_t sign : { 0u, 0x80000000u })
                inputs.push_back (fromBits (bits | sign));

    auto values = inputs;
    VectorMath::tanh (values.data(), values.size());

    int failures = 0;
    for (size_t i = 0; i < inputs.size() && failures < 5; ++i)
    {
        const float expected = std::tanh (inputs[i]);
        if (std::memcmp (&expected, &values[i], sizeof expected) != 0)
        {
            ADD_FAILURE() << "tanh (" << inputs[i] << ") gave " << values[i] << ", the library " << expected;
            ++failures;
        }
    }
}
#endif

TEST (VectorMath, TanhKeepsLimitsSignsAndNaN)
{
    struct Case { float x; float expected; };
    const Case cases[] = {
        { kInf, 1.0f }, { -kInf, -1.0f }, { 1.0e30f, 1.0f }, { -1.0e30f, -1.0f }, { 22.0f, 1.0f },
        { 0.0f, 0.0f }, { -0.0f, -0.0f }, { 1.0e-30f, 1.0e-30f }, { -1.0e-30f, -1.0e-30f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        float value = c.x;
        VectorMath::tanh (&value, 1);
        EXPECT_EQ (value, c.expected);
        EXPECT_EQ (std::signbit (value), std::signbit (c.expected));
    }

    float nan = std::numeric_limits<float>::quiet_NaN();
    VectorMath::tanh (&nan, 1);
    EXPECT_TRUE (std::isnan (nan));
}

TEST (VectorMath, EveryLengthAndTailMatchesElementwise)
{
    // Lengths around the vector width: the tail must be computed and nothing past it touched.
    for (size_t length = 0; length <= 19; ++length)
    {
        SCOPED_TRACE (length);
        std::vector<float> values (length + 1), single (length);
        for (size_t i = 0; i < length; ++i)
            values[i] = single[i] = 0.37f * (float) i - 1.3f;
        values[length] = 42.0f; // a guard past the end

        VectorMath::tanh (values.data(), length);
        for (size_t i = 0; i < length; ++i)
        {
            VectorMath::tanh (&single[i], 1);
            EXPECT_EQ (values[i], single[i]);
            EXPECT_LE (ulpsFromExact (values[i], 0.37f * (float) i - 1.3f), kMaxUlps);
        }
        EXPECT_EQ (values[length], 42.0f);
    }
}

TEST (VectorMath, TanhOfFourGivesTheArrayTanhBits)
{
    // Every float bit pattern spread over the groups of four, specials included.
    const float specials[] = { kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, 22.0f, 1.0e-30f, -1.0f };
    std::vector<float> inputs (std::begin (specials), std::end (specials));
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 1021)
        inputs.push_back (fromBits ((std::uint32_t) bits));
    while (inputs.size() % 4 != 0)
        inputs.push_back (0.5f);

    auto expected = inputs;
    VectorMath::tanh (expected.data(), expected.size());

    int failures = 0;
    for (size_t i = 0; i < inputs.size() && failures < 5; i += 4)
    {
        VectorMath::Floats4 four;
        std::memcpy (&four, &inputs[i], sizeof four);
        four = VectorMath::tanhOfFour (four);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const float value = four[lane];
            if (std::memcmp (&value, &expected[i + lane], sizeof value) != 0)
            {
                ADD_FAILURE() << "tanh (" << inputs[i + lane] << ") gave " << value << ", the array tanh " << expected[i + lane];
                ++failures;
            }
        }
    }
}

TEST (VectorMath, ShortRangeTanhGivesTheTanhOfFourBits)
{
    // Every value the short range takes spread over the lanes, mixed: small ones (zeros and
    // subnormals included), ones that round to +-1, infinities and NaN.
    std::vector<float> inRange;
    for (std::uint32_t bits = 0; bits <= (std::uint32_t) VectorMath::kShortRangeUnreduced; bits += 97)
        inRange.push_back (fromBits (bits));
    for (std::uint64_t bits = (std::uint32_t) VectorMath::kShortRangeSaturated; bits <= 0x7fffffffu; bits += 4099)
        inRange.push_back (fromBits ((std::uint32_t) bits));
    inRange.push_back (fromBits ((std::uint32_t) VectorMath::kShortRangeUnreduced));
    inRange.push_back (fromBits ((std::uint32_t) VectorMath::kShortRangeSaturated));

    int failures = 0;
    for (size_t i = 0; i + 4 <= inRange.size() && failures < 5; i += 4)
    {
        // Lanes from both ends of the list, with signs, so small and saturated values meet.
        VectorMath::Floats4 four = { inRange[i / 4], -inRange[inRange.size() - 1 - i / 4], -inRange[i + 1], inRange[i + 3] };
        ASSERT_TRUE (VectorMath::inShortTanhRange (four));
        const VectorMath::Floats4 shortRange = VectorMath::tanhOfFourInShortRange (four), full = VectorMath::tanhOfFour (four);
        if (std::memcmp (&shortRange, &full, sizeof full) != 0)
        {
            ADD_FAILURE() << "tanh of " << four[0] << ", " << four[1] << ", " << four[2] << ", " << four[3] << " differs";
            ++failures;
        }
    }
}

TEST (VectorMath, ShortRangeEndsWhereItsStepsStopHolding)
{
    const auto justBelow = [] (std::int32_t bits) { return fromBits ((std::uint32_t) bits - 1); };
    const auto justAbove = [] (std::int32_t bits) { return fromBits ((std::uint32_t) bits + 1); };
    const float small = 0.01f;

    EXPECT_TRUE (VectorMath::inShortTanhRange (VectorMath::Floats4 { small, -small, 20.0f, std::numeric_limits<float>::quiet_NaN() }));
    EXPECT_FALSE (VectorMath::inShortTanhRange (VectorMath::Floats4 { small, justAbove (VectorMath::kShortRangeUnreduced), small, small }));
    EXPECT_FALSE (VectorMath::inShortTanhRange (VectorMath::Floats4 { small, small, small, -justBelow (VectorMath::kShortRangeSaturated) }));
    EXPECT_FALSE (VectorMath::inShortTanhRange (VectorMath::Floats4 { 1.0f, small, small, small }));
}
