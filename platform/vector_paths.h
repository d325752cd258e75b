// Which forms of the picture and block routines a build uses. On x86-64 the
// vector forms: SSE2 always, SSSE3 and AVX2 where the processor has them
// (chosen at run time). On every other architecture, and in a build with
// SMX_PLAIN_PATHS (cmake -DSTILLMUX_PLAIN=ON, which runs the suites through
// them on any machine), the plain loops, which give the same bytes.
#pragma once

#if defined(__x86_64__) && defined(__SSE2__) && !defined(SMX_PLAIN_PATHS)
#define SMX_VECTOR_X86 1
// An AVX2 clone of a plain loop beside the default one, picked at load time.
#define SMX_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define SMX_VECTOR_X86 0
#define SMX_CLONES_AVX2
#endif
