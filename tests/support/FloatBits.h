#pragma once

#include <cstdint>
#include <cstring>

// The float with the given bit pattern, for tests that walk the float range by its bits.
inline float fromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}
