#pragma once

// For the vector kernels: each entry point is built twice, for the x86-64 baseline (SSE2) and
// for AVX2, and the processor's best is picked once, when the library loads. (No FMA: a fused
// multiply-add would round differently from the separate steps the kernels are written in.)
#if defined (__GNUC__) && defined (__x86_64__) && defined (__ELF__)
 #define SORVEX_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define SORVEX_VECTOR_CLONES
#endif

// Every helper is inlined into both clones of the entry point, so each is built for its target.
#define SORVEX_LANE_HELPER inline __attribute__ ((always_inline))
