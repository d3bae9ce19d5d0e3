#pragma once

// For the hot loops and the vector kernels: each is built twice, for the x86-64 baseline (SSE2)
// and for AVX2, and the processor's best is picked once, when the library loads. (No FMA: a
// fused multiply-add would round differently from the separate steps the code is written in,
// and both builds must give the same bits.)
#if defined (__GNUC__) && defined (__x86_64__) && defined (__ELF__)
 #define SORVEX_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define SORVEX_VECTOR_CLONES
#endif

// What such a function calls (helpers, lambdas, small templates) is forced inline, so that each
// clone has it built for its own target instead of calling one baseline copy.
#if defined (__GNUC__)
 #define SORVEX_ALWAYS_INLINE __attribute__ ((always_inline))
#else
 #define SORVEX_ALWAYS_INLINE
#endif

#define SORVEX_LANE_HELPER inline SORVEX_ALWAYS_INLINE

// For the kernels that repeat one of glibc's float functions computed in double precision: a
// clone with fused multiply-adds beside the baseline one, chosen at load time, as glibc picks
// its own. Their files are built with contraction on, so the FMA clone fuses the same
// multiply-adds glibc's FMA build does, and the baseline rounds each step like glibc's.
#if defined (__GNUC__) && defined (__x86_64__) && defined (__ELF__)
 #define SORVEX_FMA_CLONES __attribute__ ((target_clones ("fma", "default")))
#else
 #define SORVEX_FMA_CLONES
#endif
