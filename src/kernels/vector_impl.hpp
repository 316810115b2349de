// The vector forms of the kernels, written once over an instruction set's traits (ISA) and
// compiled once per instruction set in that set's own translation unit. Everything here has
// internal linkage, so no copy built for one instruction set can be linked into another.
//
// ISA provides: V (a vector of W doubles), M (a lane mask), I (a vector of W 32-bit integers)
// and load, loadu_tail, store, store_tail, set1, mul, add, abs, gt, blend, tail, the integer
// state helpers iset, imul, i_to_v, and the register-tile shape C x R.
#pragma once

#include <cmath>

#include "kernels.hpp"

namespace {

template <class ISA>
struct vec {
  using V = typename ISA::V;
  static constexpr int W = ISA::W;

  static int imin(int a, int b) { return a < b ? a : b; }

  static void axpy(int n, double da, const double* dx, double* dy) {
    if (n <= 0 || da == 0.0) return;
    const V t = ISA::set1(da);
    int k = 0;
    for (; k + 2 * W <= n; k += 2 * W) {
      const V y0 = ISA::add(ISA::mul(ISA::load(dx + k), t), ISA::load(dy + k));
      const V y1 = ISA::add(ISA::mul(ISA::load(dx + k + W), t), ISA::load(dy + k + W));
      ISA::store(dy + k, y0);
      ISA::store(dy + k + W, y1);
    }
    for (; k + W <= n; k += W)
      ISA::store(dy + k, ISA::add(ISA::mul(ISA::load(dx + k), t), ISA::load(dy + k)));
    if (k < n) {
      const auto m = ISA::tail(n - k);
      const V y = ISA::add(ISA::mul(ISA::load_tail(dx + k, m), t), ISA::load_tail(dy + k, m));
      ISA::store_tail(dy + k, y, m);
    }
  }

  static void scal(int n, double da, double* dx) {
    const V t = ISA::set1(da);
    int k = 0;
    for (; k + W <= n; k += W) ISA::store(dx + k, ISA::mul(ISA::load(dx + k), t));
    if (k < n) {
      const auto m = ISA::tail(n - k);
      ISA::store_tail(dx + k, ISA::mul(ISA::load_tail(dx + k, m), t), m);
    }
  }

  // Each lane keeps the first position of its own strict maximum; NaNs never compare greater.
  // The first position of the overall maximum is the smallest position among the lanes that
  // reached it.
  static int amax(int n, const double* dx) {
    if (n < 2 * W || std::isnan(dx[0])) return kernels::plain::amax(n, dx);
    V best = ISA::set1(-1.0);
    V where = ISA::set1(0.0);
    V pos = ISA::iota();
    const V step = ISA::set1(W);
    int k = 0;
    for (; k + W <= n; k += W) {
      const V v = ISA::abs(ISA::load(dx + k));
      const auto gt = ISA::gt(v, best);
      best = ISA::blend(gt, best, v);
      where = ISA::blend(gt, where, pos);
      pos = ISA::add(pos, step);
    }
    if (k < n) {
      // Masked-off lanes load as 0.0, which never beats a lane's best of at least 0.0.
      const V v = ISA::abs(ISA::load_tail(dx + k, ISA::tail(n - k)));
      const auto gt = ISA::gt(v, best);
      best = ISA::blend(gt, best, v);
      where = ISA::blend(gt, where, pos);
    }
    alignas(64) double b[W], w[W];
    ISA::store(b, best);
    ISA::store(w, where);
    double top = b[0];
    for (int l = 1; l < W; l++) top = b[l] > top ? b[l] : top;
    double first = static_cast<double>(n);
    for (int l = 0; l < W; l++)
      if (b[l] == top && w[l] < first) first = w[l];
    return static_cast<int>(first);
  }

  // Panel width: elimination steps applied together to each trailing column. The panel's rows
  // of a trailing column fill one vector.
  static constexpr int NB = W;
  // Largest order for the blocked schedule; the packed multipliers live on the stack.
  static constexpr int kMaxPack = 512;

  // Adds the listed steps to C columns over R vectors of rows starting at row i. p[s] is step
  // s's multiplier column, indexed like the columns; t[s * C + c] is step s's factor for column
  // c. Each element receives the steps in list order, each as a rounded product then a sum.
  template <int C, int R>
  static void tile(double* const* col, int i, const double* const* p, const double* t, int ns) {
    V acc[C][R];
#pragma GCC unroll 16
    for (int c = 0; c < C; c++)
#pragma GCC unroll 16
      for (int r = 0; r < R; r++) acc[c][r] = ISA::load(col[c] + i + r * W);
    for (int s = 0; s < ns; s++) {
      V m[R];
#pragma GCC unroll 16
      for (int r = 0; r < R; r++) m[r] = ISA::load(p[s] + i + r * W);
#pragma GCC unroll 16
      for (int c = 0; c < C; c++) {
        const V tc = ISA::set1(t[s * C + c]);
#pragma GCC unroll 16
        for (int r = 0; r < R; r++) acc[c][r] = ISA::add(ISA::mul(m[r], tc), acc[c][r]);
      }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; c++)
#pragma GCC unroll 16
      for (int r = 0; r < R; r++) ISA::store(col[c] + i + r * W, acc[c][r]);
  }

  // The same for the last, partial vector of rows.
  template <int C>
  static void tile_tail(double* const* col, int i, int rows, const double* const* p,
                        const double* t, int ns) {
    const auto mask = ISA::tail(rows);
    V acc[C];
#pragma GCC unroll 16
    for (int c = 0; c < C; c++) acc[c] = ISA::load_tail(col[c] + i, mask);
    for (int s = 0; s < ns; s++) {
      const V m = ISA::load_tail(p[s] + i, mask);
#pragma GCC unroll 16
      for (int c = 0; c < C; c++) acc[c] = ISA::add(ISA::mul(m, ISA::set1(t[s * C + c])), acc[c]);
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; c++) ISA::store_tail(col[c] + i, acc[c], mask);
  }

  // Rows from..n-1 of C columns receive the listed steps.
  template <int C>
  static void update_rows(double* const* col, int from, int n, const double* const* p,
                          const double* t, int ns) {
    constexpr int R = ISA::R;
    int i = from;
    for (; i + R * W <= n; i += R * W) tile<C, R>(col, i, p, t, ns);
    for (; i + W <= n; i += W) tile<C, 1>(col, i, p, t, ns);
    if (i < n) tile_tail<C>(col, i, n - i, p, t, ns);
  }

  // Blocked right-looking elimination. Each panel of NB steps is factored with the plain
  // one-step schedule restricted to its own columns. Then every trailing column takes the
  // panel's row interchanges first (they are exact moves), the panel's steps within the panel's
  // rows (one vector, step by step), and below them all the steps at once from a register tile.
  // Each element still receives step k's rounded product and sum before step k + 1's, with the
  // same factor and multiplier, so the bits equal those of the plain loops. The multipliers are
  // packed with the panel's later interchanges applied, so that they line up with the rows they
  // meet once those moves have been made ahead.
  static void factor(double* a, int lda, int n, int* ipvt, int* info) {
    if (n > kMaxPack) return kernels::plain::factor(a, lda, n, ipvt, info);
    constexpr int C = ISA::C;
    alignas(64) double pack[NB][kMaxPack];
    *info = 0;
    auto column = [&](int j) { return a + static_cast<long>(lda) * j; };
    for (int k0 = 0; k0 < n - 1; k0 += NB) {
      const int kb = imin(NB, n - 1 - k0);
      const int kend = k0 + kb;
      bool live[NB];

      for (int k = k0; k < kend; k++) {
        double* colk = column(k);
        const int l = amax(n - k, colk + k) + k;
        ipvt[k] = l;
        live[k - k0] = colk[l] != 0.0;
        if (!live[k - k0]) {
          *info = k;
          continue;
        }
        if (l != k) {
          const double t = colk[l];
          colk[l] = colk[k];
          colk[k] = t;
        }
        scal(n - k - 1, -1.0 / colk[k], colk + k + 1);
        for (int j = k + 1; j < kend; j++) {
          double* colj = column(j);
          const double t = colj[l];
          if (l != k) {
            colj[l] = colj[k];
            colj[k] = t;
          }
          axpy(n - k - 1, t, colk + k + 1, colj + k + 1);
        }
      }
      if (kend == n) break;

      // The steps that change anything, with their multipliers indexed by row - k0; rows down
      // to the step's own are zero and never used.
      int steps[NB];
      int ns = 0;
      for (int s = 0; s < kb; s++) {
        if (!live[s]) continue;
        const int k = k0 + s;
        double* m = pack[ns];
        const double* colk = column(k);
        for (int r = k0; r <= k; r++) m[r - k0] = 0.0;
        for (int r = k + 1; r < n; r++) m[r - k0] = colk[r];
        for (int s2 = s + 1; s2 < kb; s2++) {
          const int k2 = k0 + s2, l2 = ipvt[k2];
          if (live[s2] && l2 != k2) {
            const double t = m[k2 - k0];
            m[k2 - k0] = m[l2 - k0];
            m[l2 - k0] = t;
          }
        }
        steps[ns++] = s;
      }
      if (ns == 0) continue;

      // All interchanges first, so that their scalar stores have long left the store buffer
      // when the vector passes read the columns.
      for (int j = kend; j < n; j++) {
        double* cj = column(j);
        for (int q = 0; q < ns; q++) {
          const int k = k0 + steps[q], l = ipvt[k];
          if (l != k) {
            const double t = cj[l];
            cj[l] = cj[k];
            cj[k] = t;
          }
        }
      }

      const auto top_mask = ISA::tail(kb);
      V top_m[NB];
      for (int q = 0; q < ns; q++) top_m[q] = ISA::load_tail(pack[q], top_mask);
      for (int j0 = kend; j0 < n; j0 += C) {
        const int cw = imin(C, n - j0);
        double* col[C];
        alignas(64) double tj[NB * C];
        bool all_live = cw == C;
        // The panel's rows, one vector per column, the columns' chains interleaved: step s's
        // factor is lane s, final once the steps before it are in; a step adds only below its
        // own row, and not at all when its factor is zero.
        V y[C];
        for (int c = 0; c < cw; c++) {
          col[c] = column(j0 + c) + k0;
          y[c] = ISA::load_tail(col[c], top_mask);
        }
        for (int q = 0; q < ns; q++) {
          const auto below = ISA::lanes_above(steps[q]);
          for (int c = 0; c < cw; c++) {
            const V t = ISA::lane(y[c], steps[q]);
            const auto m = ISA::mask_and(below, ISA::nonzero(t));
            y[c] = ISA::mask_add(m, y[c], ISA::mul(top_m[q], t));
          }
        }
        for (int c = 0; c < cw; c++) {
          ISA::store_tail(col[c], y[c], top_mask);
          alignas(64) double lanes[W];
          ISA::store(lanes, y[c]);
          for (int q = 0; q < ns; q++) {
            tj[q * C + c] = lanes[steps[q]];
            all_live = all_live && lanes[steps[q]] != 0.0;
          }
        }
        // Below the panel. A zero factor means that step leaves the column alone, so such
        // columns go one at a time with their own list of steps.
        const double* p[NB];
        if (all_live) {
          for (int q = 0; q < ns; q++) p[q] = pack[q];
          update_rows<C>(col, kend - k0, n - k0, p, tj, ns);
          continue;
        }
        for (int c = 0; c < cw; c++) {
          double t1[NB];
          int n1 = 0;
          for (int q = 0; q < ns; q++) {
            if (tj[q * C + c] == 0.0) continue;
            t1[n1] = tj[q * C + c];
            p[n1++] = pack[q];
          }
          if (n1 > 0) update_rows<1>(&col[c], kend - k0, n - k0, p, t1, n1);
        }
      }
    }
    ipvt[n - 1] = n - 1;
    if (column(n - 1)[n - 1] == 0.0) *info = n - 1;
  }

  static void solve(const double* a, int lda, int n, const int* ipvt, double* b) {
    for (int k = 0; k < n - 1; k++) {
      const int l = ipvt[k];
      const double t = b[l];
      if (l != k) {
        b[l] = b[k];
        b[k] = t;
      }
      axpy(n - k - 1, t, a + static_cast<long>(lda) * k + k + 1, b + k + 1);
    }
    for (int k = n - 1; k >= 0; k--) {
      const double* colk = a + static_cast<long>(lda) * k;
      b[k] = b[k] / colk[k];
      axpy(k, -b[k], colk, b);
    }
  }

  // The generator's state k steps on is 3125^k times the state, modulo 2^16, so a vector of W
  // consecutive states advances by one multiplier power. Elements are exact multiples of 2^-14
  // and each row sum runs over ascending columns, as in the plain loop.
  static void gen(double* a, int lda, int n, double* b, double* norma) {
    if (n < W) return kernels::plain::gen(a, lda, n, b, norma);
    auto power = [](int k) {
      unsigned p = 1;
      for (int e = 0; e < k; e++) p = p * 3125u % 65536u;
      return p;
    };
    alignas(64) int first[W];
    // Rows 0..W-1 of column 0 hold states 1..W after the seed.
    unsigned s = 1325;
    for (int l = 0; l < W; l++) first[l] = static_cast<int>(s = s * 3125u % 65536u);
    const auto by_rows = ISA::iset(static_cast<int>(power(W)));
    const auto by_column = ISA::iset(static_cast<int>(power(n)));
    auto row_state = ISA::iload(first);
    V top = ISA::set1(0.0);
    for (int i = 0; i < n; i += W) {
      const bool tail = i + W > n;
      const auto mask = ISA::tail(tail ? n - i : W);
      auto state = row_state;
      V sum = ISA::set1(0.0);
      for (int j = 0; j < n; j++) {
        const V e = ISA::i_to_v(state);
        double* dst = a + static_cast<long>(lda) * j + i;
        if (tail) {
          ISA::store_tail(dst, e, mask);
        } else {
          ISA::store(dst, e);
        }
        sum = ISA::add(sum, e);
        top = ISA::max(top, tail ? ISA::blend(mask, ISA::set1(0.0), e) : e);
        state = ISA::imul(state, by_column);
      }
      if (tail) {
        ISA::store_tail(b + i, sum, mask);
      } else {
        ISA::store(b + i, sum);
      }
      row_state = ISA::imul(row_state, by_rows);
    }
    alignas(64) double t[W];
    ISA::store(t, top);
    double m = 0.0;
    for (int l = 0; l < W; l++) m = t[l] > m ? t[l] : m;
    *norma = m;
  }

  static void add_columns(int nrow, double* y, int c, int k, int ldm, const double* x,
                          const double* m) {
    int i = 0;
    for (; i < nrow; i += W) {
      const bool tail = i + W > nrow;
      const auto mask = ISA::tail(tail ? nrow - i : W);
      V s = tail ? ISA::load_tail(y + i, mask) : ISA::load(y + i);
      for (int j = c; j < c + k; j++) {
        const double* mj = m + static_cast<long>(ldm) * j + i;
        s = ISA::add(ISA::mul(tail ? ISA::load_tail(mj, mask) : ISA::load(mj), ISA::set1(x[j])), s);
      }
      if (tail) {
        ISA::store_tail(y + i, s, mask);
      } else {
        ISA::store(y + i, s);
      }
    }
  }

  static void mxpy(int nrow, double* y, int ncol, int ldm, const double* x, const double* m) {
    if (ncol % 2 == 1) add_columns(nrow, y, 0, 1, ldm, x, m);
    if (ncol % 4 >= 2) add_columns(nrow, y, ncol % 4 - 2, 2, ldm, x, m);
    if (ncol % 8 >= 4) add_columns(nrow, y, ncol % 8 - 4, 4, ldm, x, m);
    if (ncol % 16 >= 8) add_columns(nrow, y, ncol % 16 - 8, 8, ldm, x, m);
    for (int c = ncol % 16; c + 15 < ncol; c += 16) add_columns(nrow, y, c, 16, ldm, x, m);
  }
};

}  // namespace

// Defines the variant's entry points in namespace kernels::NAME over traits ISA.
#define KERNELS_DEFINE_VARIANT(NAME, ISA, CHECK)                                        \
  namespace kernels::NAME {                                                             \
  bool supported() {                                                                    \
    return CHECK;                                                                       \
  }                                                                                     \
  void axpy(int n, double da, const double* dx, double* dy) {                           \
    vec<ISA>::axpy(n, da, dx, dy);                                                      \
  }                                                                                     \
  void scal(int n, double da, double* dx) {                                             \
    vec<ISA>::scal(n, da, dx);                                                          \
  }                                                                                     \
  int amax(int n, const double* dx) {                                                   \
    return vec<ISA>::amax(n, dx);                                                       \
  }                                                                                     \
  void factor(double* a, int lda, int n, int* ipvt, int* info) {                        \
    vec<ISA>::factor(a, lda, n, ipvt, info);                                            \
  }                                                                                     \
  void solve(const double* a, int lda, int n, const int* ipvt, double* b) {             \
    vec<ISA>::solve(a, lda, n, ipvt, b);                                                \
  }                                                                                     \
  void gen(double* a, int lda, int n, double* b, double* norma) {                       \
    vec<ISA>::gen(a, lda, n, b, norma);                                                 \
  }                                                                                     \
  void mxpy(int nrow, double* y, int ncol, int ldm, const double* x, const double* m) { \
    vec<ISA>::mxpy(nrow, y, ncol, ldm, x, m);                                           \
  }                                                                                     \
  }
