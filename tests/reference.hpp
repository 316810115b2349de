// Plain reference forms of the solver, written the obvious way, for bit-for-bit comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace ref {

// Position of element k of an n-element strided walk.
inline long pos(int n, int k, int inc) {
  return inc >= 0 ? static_cast<long>(k) * inc : static_cast<long>(n - 1 - k) * -inc;
}

inline void axpy(int n, double da, const double* x, double* y) {
  if (n <= 0 || da == 0.0) return;
  for (int k = 0; k < n; k++) y[k] = y[k] + da * x[k];
}

inline void factor(double* a, int lda, int n, int* ipvt, int* info) {
  auto at = [&](int i, int j) -> double& { return a[static_cast<long>(lda) * j + i]; };
  *info = 0;
  for (int k = 0; k < n - 1; k++) {
    int l = k;
    double big = std::fabs(at(k, k));
    for (int i = k + 1; i < n; i++) {
      if (std::fabs(at(i, k)) > big) {
        big = std::fabs(at(i, k));
        l = i;
      }
    }
    ipvt[k] = l;
    if (at(l, k) == 0.0) {
      *info = k;
      continue;
    }
    if (l != k) std::swap(at(l, k), at(k, k));
    const double t = -1.0 / at(k, k);
    for (int i = k + 1; i < n; i++) at(i, k) = t * at(i, k);
    for (int j = k + 1; j < n; j++) {
      const double tj = at(l, j);
      if (l != k) {
        at(l, j) = at(k, j);
        at(k, j) = tj;
      }
      if (tj == 0.0) continue;
      for (int i = k + 1; i < n; i++) at(i, j) = at(i, j) + tj * at(i, k);
    }
  }
  ipvt[n - 1] = n - 1;
  if (at(n - 1, n - 1) == 0.0) *info = n - 1;
}

inline void solve(const double* a, int lda, int n, const int* ipvt, double* b) {
  auto at = [&](int i, int j) { return a[static_cast<long>(lda) * j + i]; };
  for (int k = 0; k < n - 1; k++) {
    const int l = ipvt[k];
    const double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    if (t == 0.0) continue;
    for (int i = k + 1; i < n; i++) b[i] = b[i] + t * at(i, k);
  }
  for (int k = n - 1; k >= 0; k--) {
    b[k] = b[k] / at(k, k);
    const double t = -b[k];
    if (t == 0.0) continue;
    for (int i = 0; i < k; i++) b[i] = b[i] + t * at(i, k);
  }
}

// Identical bits, element by element, except that any NaN matches any NaN. Which NaN operand
// an x86 operation passes on depends on operand position, which the compiler picks freely for
// commutative operations, so two builds of the same plain loop can differ in a NaN's sign bit.
inline bool same_bits(const double* a, const double* b, size_t n) {
  for (size_t k = 0; k < n; k++) {
    if (std::isnan(a[k]) && std::isnan(b[k])) continue;
    if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return false;
  }
  return true;
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && same_bits(a.data(), b.data(), a.size());
}

// Seeded random matrix with leading dimension lda, entries in [-1, 1); padding rows get a
// marker value so that a write there shows.
inline std::vector<double> random_matrix(int n, int lda, uint32_t seed, double pad = 7.25) {
  std::vector<double> a(static_cast<size_t>(lda) * n, pad);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) a[static_cast<size_t>(lda) * j + i] = dist(gen);
  return a;
}

}  // namespace ref
