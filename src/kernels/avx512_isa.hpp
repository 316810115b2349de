// The AVX-512 instruction set's traits for the generic vector forms: eight doubles a vector,
// lane masks for the tails. Included by the AVX-512 variants' file and by the benchmark's
// leave-one-out copies, each built for AVX-512 (without FMA).
#pragma once

#include <immintrin.h>

namespace {

struct avx512_isa {
  using V = __m512d;
  using M = __mmask8;
  using I = __m256i;
  static constexpr int W = 8;
  static constexpr int registers = 32;
  // A store under a k-mask is one plain instruction; skipping it for whole vectors measured
  // 0.4 % slower on a Xeon.
  static constexpr bool cheap_masked_store = true;
  // Two panels' steps a pass over the trailing columns, each tile loaded and stored once for
  // 16 steps: on Zen 5 (family 26 model 2, KVM) the rating read 1.00-1.04 of one panel a pass
  // with the same tiles (8 x 1 and 8 x 3), in eight runs side by side.
  static constexpr int panels_per_pass = 2;
  // Panels left-looking: with the next column's steps ahead the rating read 0.98-1.01 of this
  // in five runs on the same CPU, a tie.
  static constexpr bool columns_ahead = false;
  // The solve's forward elimination two steps a pass over b: on that CPU the solve took 0.96
  // of the time of one step a pass.
  static constexpr int solve_steps_per_pass = 2;

  static V load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
  static M tail(int rows) { return static_cast<M>((1u << rows) - 1u); }
  static V load_tail(const double* p, M m) { return _mm512_maskz_loadu_pd(m, p); }
  static void store_tail(double* p, V v, M m) { _mm512_mask_storeu_pd(p, m, v); }
  static V set1(double x) { return _mm512_set1_pd(x); }
  static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V add(V a, V b) { return _mm512_add_pd(a, b); }
  static V max(V a, V b) { return _mm512_max_pd(a, b); }
  static V abs(V a) { return _mm512_abs_pd(a); }
  // Lanes of b where m is set, of a elsewhere.
  static V blend(M m, V a, V b) { return _mm512_mask_blend_pd(m, a, b); }
  static double reduce_max(V v) { return _mm512_reduce_max_pd(v); }
  // Lane l of the 16 lanes of lo and hi that at[l] names, and the mask of a lane set: the
  // rows that a pair of panels' interchanges move below the panels, a vector at a time (an
  // instruction set without them moves those lanes one by one).
  static V pick(V lo, V hi, const long long* at) {
    return _mm512_permutex2var_pd(lo, _mm512_load_si512(at), hi);
  }
  static M mask_of(unsigned bits) { return static_cast<M>(bits); }
  // Bit l set where lane l of a equals lane l of b (never for a NaN).
  static unsigned equal_bits(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  // Lane s of y in every lane.
  static V lane(V y, int s) { return _mm512_permutexvar_pd(_mm512_set1_epi64(s), y); }
  static M lanes_above(int s) { return static_cast<M>(0xFFu << (s + 1)); }
  // Not equal to zero, NaN included.
  static M nonzero(V v) { return _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_NEQ_UQ); }
  static M mask_and(M a, M b) { return a & b; }
  static M mask_or(M a, M b) { return a | b; }
  static M lane_mask(int s) { return static_cast<M>(1u << s); }
  // Whether every lane of m is non-zero (NaN counts as non-zero).
  static bool all_nonzero(V v, M m) { return (nonzero(v) & m) == m; }
  // Bit l set where lane l is zero of either sign (never for a NaN).
  static unsigned zero_bits(V v) { return _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_EQ_OQ); }
  // r[i] lane j := r[j] lane i, in three rounds of exact moves.
  static void transpose(V* r) {
    V t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
      t[i] = _mm512_unpacklo_pd(r[i], r[i + 1]);
      t[i + 1] = _mm512_unpackhi_pd(r[i], r[i + 1]);
    }
    // Pairs of rows, then quadruples, by 128-bit lanes.
    for (int h = 0; h < 2; h++) {
      u[h] = _mm512_shuffle_f64x2(t[h], t[h + 2], _MM_SHUFFLE(2, 0, 2, 0));
      u[h + 2] = _mm512_shuffle_f64x2(t[h], t[h + 2], _MM_SHUFFLE(3, 1, 3, 1));
      u[h + 4] = _mm512_shuffle_f64x2(t[h + 4], t[h + 6], _MM_SHUFFLE(2, 0, 2, 0));
      u[h + 6] = _mm512_shuffle_f64x2(t[h + 4], t[h + 6], _MM_SHUFFLE(3, 1, 3, 1));
    }
    for (int h = 0; h < 4; h++) {
      // h = 0: columns 0 and 4, h = 1: 1 and 5, h = 2: 2 and 6, h = 3: 3 and 7.
      r[h] = _mm512_shuffle_f64x2(u[h], u[h + 4], _MM_SHUFFLE(2, 0, 2, 0));
      r[h + 4] = _mm512_shuffle_f64x2(u[h], u[h + 4], _MM_SHUFFLE(3, 1, 3, 1));
    }
  }
  // p + y in the lanes of m, y elsewhere.
  static V mask_add(M m, V y, V p) { return _mm512_mask_add_pd(y, m, p, y); }

  static I iset(int x) { return _mm256_set1_epi32(x); }
  static I iadd(I a, I b) { return _mm256_add_epi32(a, b); }
  // Lane l holds l * stride.
  static I ioffsets(int stride) {
    return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(stride));
  }
  // p[offsets[l]] in the lanes of m, zero elsewhere.
  static V gather(const double* p, I offsets, M m) {
    return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), m, offsets, p, 8);
  }
  static I iload(const int* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  // Both factors are below 2^16: the low 16 bits of the 32-bit product are the residue.
  static I imul(I a, I b) {
    return _mm256_and_si256(_mm256_mullo_epi32(a, b), _mm256_set1_epi32(0xFFFF));
  }
  // (state - 32768) / 16384, exactly: the difference is an integer and the scale a power of 2.
  static V i_to_v(I s) {
    const __m256i centred = _mm256_sub_epi32(s, _mm256_set1_epi32(32768));
    return _mm512_mul_pd(_mm512_cvtepi32_pd(centred), _mm512_set1_pd(1.0 / 16384.0));
  }
};

}  // namespace
