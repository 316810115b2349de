// The entry points of each instruction-set variant, for the table in select.cpp only. Each set
// lives in its own translation unit, built with that instruction set enabled; nothing else in
// the program is.
#pragma once

#define KERNELS_DECLARE_VARIANT(isa)                                                   \
  namespace kernels::isa {                                                             \
  bool supported();                                                                    \
  void axpy(int n, double da, const double* dx, double* dy);                           \
  void scal(int n, double da, double* dx);                                             \
  int amax(int n, const double* dx);                                                   \
  void factor(double* a, int lda, int n, int* ipvt, int* info);                        \
  void solve(const double* a, int lda, int n, const int* ipvt, double* b);             \
  void gen(double* a, int lda, int n, double* b, double* norma);                       \
  void mxpy(int nrow, double* y, int ncol, int ldm, const double* x, const double* m); \
  }

KERNELS_DECLARE_VARIANT(avx512)
KERNELS_DECLARE_VARIANT(avx2)

#undef KERNELS_DECLARE_VARIANT
