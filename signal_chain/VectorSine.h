#pragma once

#include "signal_chain/VectorMath.h"

namespace VectorMath
{
    // sin of four values handed over and back in one register, by the steps of glibc's sinf
    // (its double-precision reduction by pi/2 and its polynomials, with the same constants),
    // rounded to float once at the end as glibc does. The double sums may round differently
    // from glibc's FMA build in their last bit, which changes the float only when the exact
    // sine lies within about 2^-29 of a float's rounding boundary: over a spread of 16.7
    // million floats the results are glibc's bit for bit. Magnitudes of 120 and more, the
    // infinities and NaN go to the C library's sinf lane by lane.
    Floats4 sinOfFour (Floats4 values);
}
