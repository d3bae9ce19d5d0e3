#pragma once

#include "signal_chain/VectorClones.h"

#include <cstddef>
#include <type_traits>

// Per-channel recurrences are bound by their latency, not by the arithmetic: running two
// channels in one loop lets their chains overlap. This calls body (width, first) for the
// channels in pairs (width 2) and for a last odd channel alone (width 1); width is a
// std::integral_constant, so the body's loops over it unroll.
// It is inlined into its caller, so a caller built for several targets gets its loops
// built for each (the body should be SORVEX_ALWAYS_INLINE too).
template <typename Body>
SORVEX_LANE_HELPER void forEachChannelPair (size_t numChannels, Body&& body)
{
    size_t first = 0;
    for (; first + 2 <= numChannels; first += 2)
        body (std::integral_constant<size_t, 2> {}, first);
    if (first < numChannels)
        body (std::integral_constant<size_t, 1> {}, first);
}
