// Every compiled tile shape of the vector variants, one line each: the instruction set, the
// register tile's columns and its vectors of rows. The variant objects (avx512_8x1, ...), their
// names ("avx512/8x1"), the table they are chosen from and the tests' list of them all come from
// these lines, widest instruction set first; the per-CPU choice is in shapes.cpp.
#pragma once

// Each shape adds a copy of the factorisation alone (about 28 KB for AVX-512, 11 KB for AVX2),
// so only shapes that won on some CPU, or are a default, are built.
#define KERNELS_AVX512_SHAPES(X) \
  X(avx512, 8, 1)                \
  X(avx512, 8, 3)
#define KERNELS_AVX2_SHAPES(X) \
  X(avx2, 4, 1)                \
  X(avx2, 4, 2)

#define KERNELS_SHAPES(X) KERNELS_AVX512_SHAPES(X) KERNELS_AVX2_SHAPES(X)

// A shape's object and its name.
#define KERNELS_SHAPE_OBJECT(set, columns, vectors) set##_##columns##x##vectors
#define KERNELS_SHAPE_NAME(set, columns, vectors) #set "/" #columns "x" #vectors
