// The entry points of one build of the rating module in against.sh's process, compiled against
// that build's own headers. Every other symbol of the build is renamed apart, so these C names,
// made distinct by AGAINST_SIDE, are the only way in.
#include <cstdint>

#include "kflops.hpp"
// A tree from before the kernel table runs its plain loops alone.
#if __has_include("kernels/kernels.hpp")
#include "kernels/kernels.hpp"
#define AGAINST_KERNELS 1
#endif

#define AGAINST_JOIN2(side, name) against_##side##_##name
#define AGAINST_JOIN(side, name) AGAINST_JOIN2(side, name)
#define AGAINST_ENTRY(name) AGAINST_JOIN(AGAINST_SIDE, name)

extern "C" {

int AGAINST_ENTRY(kflops)() {
  return kflops();
}

// The last rating run's timing table, my_time[quantity][run], 9 x 9.
const double* AGAINST_ENTRY(times)() {
  return &run_state::my_time[0][0];
}

const char* AGAINST_ENTRY(variant)() {
#ifdef AGAINST_KERNELS
  return kernels::active().name;
#else
  return "plain loops";
#endif
}

// Where the variant's factorisation starts within a cache line: a build without aligned kernels
// is as fast as its placement lets it be.
int AGAINST_ENTRY(factor_offset)() {
#ifdef AGAINST_KERNELS
  return static_cast<int>(reinterpret_cast<uintptr_t>(kernels::active().factor) % 64);
#else
  return static_cast<int>(reinterpret_cast<uintptr_t>(&dgefa) % 64);
#endif
}

void AGAINST_ENTRY(matgen)(double* a, int lda, int n, double* b, double* norma) {
  matgen(a, lda, n, b, norma);
}

void AGAINST_ENTRY(dgefa)(double* a, int lda, int n, int* ipvt, int* info) {
  dgefa(a, lda, n, ipvt, info);
}

void AGAINST_ENTRY(dgesl)(const double* a, int lda, int n, const int* ipvt, double* b) {
  dgesl(a, lda, n, ipvt, b, 0);
}
}
