#pragma once

#include <cstddef>

// The sine of double-precision phases into floats, four at a time, worked in double precision
// and rounded once to float. Built for the x86-64 baseline (SSE2) and again for AVX2; the
// processor's best is picked once, when the library loads.
namespace PhaseSine
{
    // sines[i] = sin (phases[i]) rounded to float, within 0.5001 ULP of the exact sine (the
    // double-precision reduction and polynomials are good to 1e-15, so the one rounding to
    // float decides; a result lands one float away from the correctly rounded one only when
    // the exact value lies that close to halfway between two floats). Phases beyond +-2^20
    // radians, infinities and NaN go through the C library's sin, as before.
    void sin (const double* phases, float* sines, size_t count);
}
