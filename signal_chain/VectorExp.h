#pragma once

#include "signal_chain/VectorMath.h"

namespace VectorMath
{
    // exp of each value in place, four at a time, by the steps of glibc's expf (its table of
    // 2^(i/32), its double-precision reduction and polynomial, with the same constants),
    // rounded to float once at the end as glibc does, so the results are the bits glibc's
    // expf gives: checked over every float against glibc 2.36's baseline and FMA builds.
    // Magnitudes of 88 and more, the infinities and NaN go to the C library's expf.
    void exp (float* values, size_t count);
}
