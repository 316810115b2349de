// The AVX2 instruction set's traits for the generic vector forms: four doubles a vector,
// masked loads and stores for the tails. Included by the AVX2 variant's file and by the
// benchmark's leave-one-out copy, each built for AVX2 (without FMA).
#pragma once

#include <immintrin.h>

namespace {

struct avx2_isa {
  using V = __m256d;
  using M = __m256i;
  using I = __m128i;
  static constexpr int W = 4;
  static constexpr int registers = 16;
  // vmaskmovpd stores cost about 2 ns on Zen 3 against 0.4 for a plain store.
  static constexpr bool cheap_masked_store = false;
  // One panel's steps a pass over the trailing columns: two read 0.755 (0.749-0.758) of one on
  // Zen 5 (family 26 model 2, KVM) with 4 x 2 tiles.
  static constexpr int panels_per_pass = 1;
  // The next column's steps ahead of time: on that CPU 4 x 1 read 1.156-1.169 of 4 x 2 with
  // them, 1.095-1.123 without; since the pivot column's interchange is made in registers,
  // 1.120 (1.112-1.130) with them and 1.118 (1.110-1.130) without, a tie.
  static constexpr bool columns_ahead = true;
  // One step of the solve's forward elimination a pass over b: two took 1.085 of its time on
  // that CPU (the lane tests cost more with vector masks).
  static constexpr int solve_steps_per_pass = 1;

  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static M tail(int rows) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(rows), _mm256_setr_epi64x(0, 1, 2, 3));
  }
  static V load_tail(const double* p, M m) { return _mm256_maskload_pd(p, m); }
  static void store_tail(double* p, V v, M m) { _mm256_maskstore_pd(p, m, v); }
  static V set1(double x) { return _mm256_set1_pd(x); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V max(V a, V b) { return _mm256_max_pd(a, b); }
  static V abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // Lanes of b where m is set, of a elsewhere.
  static V blend(M m, V a, V b) { return _mm256_blendv_pd(a, b, _mm256_castsi256_pd(m)); }
  static double reduce_max(V v) {
    const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_max_pd(half, _mm_unpackhi_pd(half, half)));
  }
  // Bit l set where lane l of a equals lane l of b (never for a NaN).
  static unsigned equal_bits(V a, V b) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)));
  }
  // Lane s of y in every lane, moved as the two 32-bit halves of each double.
  static V lane(V y, int s) {
    const __m256i idx =
        _mm256_setr_epi32(2 * s, 2 * s + 1, 2 * s, 2 * s + 1, 2 * s, 2 * s + 1, 2 * s, 2 * s + 1);
    return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(y), idx));
  }
  static M lanes_above(int s) {
    return _mm256_cmpgt_epi64(_mm256_setr_epi64x(0, 1, 2, 3), _mm256_set1_epi64x(s));
  }
  // Not equal to zero, NaN included.
  static M nonzero(V v) {
    return _mm256_castpd_si256(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_NEQ_UQ));
  }
  static M mask_and(M a, M b) { return _mm256_and_si256(a, b); }
  static M mask_or(M a, M b) { return _mm256_or_si256(a, b); }
  static M lane_mask(int s) {
    return _mm256_cmpeq_epi64(_mm256_setr_epi64x(0, 1, 2, 3), _mm256_set1_epi64x(s));
  }
  // Whether every lane of m is non-zero (NaN counts as non-zero).
  static bool all_nonzero(V v, M m) { return _mm256_testc_si256(nonzero(v), m); }
  // Bit l set where lane l is zero of either sign (never for a NaN).
  static unsigned zero_bits(V v) {
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_EQ_OQ)));
  }
  // r[i] lane j := r[j] lane i, by exact moves.
  static void transpose(V* r) {
    const V t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const V t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
  // p + y in the lanes of m, y elsewhere.
  static V mask_add(M m, V y, V p) {
    return _mm256_blendv_pd(y, _mm256_add_pd(p, y), _mm256_castsi256_pd(m));
  }

  static I iset(int x) { return _mm_set1_epi32(x); }
  static I iadd(I a, I b) { return _mm_add_epi32(a, b); }
  // Lane l holds l * stride.
  static I ioffsets(int stride) {
    return _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(stride));
  }
  // p[offsets[l]] in the lanes of m, zero elsewhere.
  static V gather(const double* p, I offsets, M m) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), p, offsets, _mm256_castsi256_pd(m), 8);
  }
  static I iload(const int* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  // Both factors are below 2^16: the low 16 bits of the 32-bit product are the residue.
  static I imul(I a, I b) { return _mm_and_si128(_mm_mullo_epi32(a, b), _mm_set1_epi32(0xFFFF)); }
  // (state - 32768) / 16384, exactly: the difference is an integer and the scale a power of 2.
  static V i_to_v(I s) {
    const __m128i centred = _mm_sub_epi32(s, _mm_set1_epi32(32768));
    return _mm256_mul_pd(_mm256_cvtepi32_pd(centred), _mm256_set1_pd(1.0 / 16384.0));
  }
};

}  // namespace
