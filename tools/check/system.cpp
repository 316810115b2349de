// The systems, the run through one variant, the digest and the element-by-element comparison.
#include "system.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace check {

namespace {

// A value no run writes, in the rows between n and lda, so a store there shows.
constexpr double pad = 7.25;

// The finaliser of splitmix64: a bijection of 64-bit words.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// splitmix64's stream: the same numbers from a seed in every build, unlike the standard
// library's distributions.
struct stream {
  uint64_t state;
  uint64_t next() { return mix(state += 0x9E3779B97F4A7C15ull); }
  // Uniform in [-1, 1), in steps of 2^-52.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-52 - 1.0; }
};

constexpr int awkward[] = {1,  2,  3,  4,  5,  7,  8,  9,  15, 16, 17, 23, 24, 25, 31, 32,
                           33, 47, 48, 49, 63, 64, 65, 79, 80, 81, 95, 96, 97, 99, 100};

uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// One element into the digest: its position keeps equal values in different places apart.
inline void add(uint64_t& h, uint64_t& k, uint64_t word) {
  h ^= mix(word ^ (0x9E3779B97F4A7C15ull * ++k));
}

// The element positions in a fixed order; fields of the fixed system's input come first.
struct layout {
  long input, rhs, norma, factor, pivot, info, solution, residual, padding, end;
};
layout layout_of(const system_spec& s) {
  const long n = s.n, in = s.what == kind::fixed ? n * n + n + 1 : 0;
  layout l{};
  l.input = 0;
  l.rhs = s.what == kind::fixed ? n * n : 0;
  l.norma = l.rhs + (s.what == kind::fixed ? n : 0);
  l.factor = in;
  l.pivot = l.factor + n * n;
  l.info = l.pivot + n;
  l.solution = l.info + 1;
  l.residual = l.solution + n;
  l.padding = l.residual + n;
  l.end = l.padding + 1;
  return l;
}

// Element k of the layout: its name and bits.
uint64_t element(const result& r, const layout& l, long k, char* name, size_t size) {
  const int n = r.sys.n;
  auto matrix = [&](const char* field, const double* m, long e) {
    std::snprintf(name, size, "%s(%ld,%ld)", field, e % n, e / n);
    return canonical_bits(m[r.lda * (e / n) + e % n]);
  };
  auto vector = [&](const char* field, long e) {
    std::snprintf(name, size, "%s[%ld]", field, e);
    return e;
  };
  if (k < l.rhs) return matrix("input", r.input, k - l.input);
  if (k < l.norma) return canonical_bits(r.rhs[vector("rhs", k - l.rhs)]);
  if (k < l.factor) {
    std::snprintf(name, size, "norma");
    return canonical_bits(r.norma);
  }
  if (k < l.pivot) return matrix("factor", r.factors, k - l.factor);
  if (k < l.info) return static_cast<uint64_t>(r.ipvt[vector("pivot", k - l.pivot)]);
  if (k < l.solution) {
    std::snprintf(name, size, "info");
    return static_cast<uint64_t>(r.info);
  }
  if (k < l.residual) return canonical_bits(r.solution[vector("solution", k - l.solution)]);
  if (k < l.padding) return canonical_bits(r.residual[vector("residual", k - l.residual)]);
  std::snprintf(name, size, "padding");
  return static_cast<uint64_t>(r.padding_changed);
}

}  // namespace

uint64_t canonical_bits(double x) {
  return std::isnan(x) ? 0x7FF8000000000000ull : bits(x);
}

system_spec fixed_system() {
  return {kind::fixed, 0, max_order};
}

system_spec random_system(uint64_t seed) {
  stream s{seed};
  const uint64_t pick = s.next();
  const int count = sizeof awkward / sizeof awkward[0];
  const int n = pick & 1 ? awkward[(pick >> 8) % count] : 1 + static_cast<int>((pick >> 8) % 100);
  return {(pick >> 4) % 4 == 0 ? kind::integers : kind::uniform, seed, n};
}

void run(const kernels::variant& v, const system_spec& s, int lda, result& r) {
  const int n = s.n;
  r.sys = s;
  r.lda = lda;
  r.norma = 0.0;
  for (long e = 0; e < static_cast<long>(lda) * n; e++) r.input[e] = pad;
  if (s.what == kind::fixed) {
    v.gen(r.input, lda, n, r.rhs, &r.norma);
  } else {
    // A stream apart from the one random_system drew the shape from.
    stream g{mix(s.seed) ^ 0x5851F42D4C957F2Dull};
    auto draw = [&] {
      return s.what == kind::integers ? static_cast<double>(static_cast<int>(g.next() % 9) - 4)
                                      : g.uniform();
    };
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) r.input[static_cast<long>(lda) * j + i] = draw();
    for (int i = 0; i < n; i++) r.rhs[i] = draw();
  }
  std::memcpy(r.factors, r.input, sizeof(double) * lda * n);
  std::memcpy(r.solution, r.rhs, sizeof(double) * n);
  v.factor(r.factors, lda, n, r.ipvt, &r.info);
  v.solve(r.factors, lda, n, r.ipvt, r.solution);
  // The residual as the rating forms it: from -b, the products of the unfactored matrix.
  for (int i = 0; i < n; i++) r.residual[i] = -r.rhs[i];
  v.mxpy(n, r.residual, n, lda, r.solution, r.input);
  r.padding_changed = 0;
  for (int j = 0; j < n; j++)
    for (int i = n; i < lda; i++) {
      r.padding_changed += bits(r.factors[static_cast<long>(lda) * j + i]) != bits(pad);
      r.padding_changed += bits(r.input[static_cast<long>(lda) * j + i]) != bits(pad);
    }
}

uint64_t digest(const result& r) {
  const int n = r.sys.n;
  const long lda = r.lda;
  uint64_t h = 0x243F6A8885A308D3ull, k = 0;
  auto matrix = [&](const double* m) {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) add(h, k, canonical_bits(m[lda * j + i]));
  };
  if (r.sys.what == kind::fixed) {
    matrix(r.input);
    for (int i = 0; i < n; i++) add(h, k, canonical_bits(r.rhs[i]));
    add(h, k, canonical_bits(r.norma));
  }
  matrix(r.factors);
  for (int i = 0; i < n; i++) add(h, k, static_cast<uint64_t>(r.ipvt[i]));
  add(h, k, static_cast<uint64_t>(r.info));
  for (int i = 0; i < n; i++) add(h, k, canonical_bits(r.solution[i]));
  for (int i = 0; i < n; i++) add(h, k, canonical_bits(r.residual[i]));
  add(h, k, static_cast<uint64_t>(r.padding_changed));
  return h;
}

bool first_difference(const result& expected, const result& found, difference& d) {
  const layout l = layout_of(found.sys);
  d.count = 0;
  char name[40], unused[40];
  for (long k = 0; k < l.end; k++) {
    const uint64_t want = element(expected, l, k, unused, sizeof unused);
    const uint64_t got = element(found, l, k, name, sizeof name);
    if (want == got) continue;
    if (d.count++ == 0) {
      d.element = name;
      d.expected = want;
      d.found = got;
    }
  }
  return d.count > 0;
}

}  // namespace check
