// The vector forms of the kernels, written once over an instruction set's traits and compiled
// once per instruction set in that set's own translation unit, which builds its variant object
// with make_variant. Everything here has internal linkage, so no copy built for one
// instruction set can be linked into another.
#pragma once

#include <concepts>

#include "kernels.hpp"

namespace {

// What an instruction set must provide: a vector V of W doubles, a lane mask M and a vector I
// of W 32-bit integers, with exact operations on them (products and sums rounded as scalar
// IEEE doubles are, lane by lane; moves and masks change no bit).
template <class T>
concept vector_isa = requires(const double* p, double* q, typename T::V v, typename T::M m,
                              typename T::I i, typename T::V* r, const int* ip, int n, double x) {
  requires T::W >= 2 && T::W <= 16;
  // Vector registers the compiler can allocate.
  requires T::registers >= 8;
  // Whether a store under a full mask costs no more than a plain one.
  { T::cheap_masked_store } -> std::convertible_to<bool>;
  // Panels whose steps the factorisation gives the trailing columns in one pass: 1 or 2; and
  // whether a panel gives its next column its steps ahead of time.
  requires T::panels_per_pass == 1 || T::panels_per_pass == 2;
  { T::columns_ahead } -> std::convertible_to<bool>;
  // Steps of the solve's forward elimination a pass over the right-hand side: 1 or 2.
  requires T::solve_steps_per_pass == 1 || T::solve_steps_per_pass == 2;
  // Memory: whole vectors unaligned, and the first lanes of a tail under a mask from tail(n).
  { T::load(p) } -> std::same_as<typename T::V>;
  T::store(q, v);
  { T::tail(n) } -> std::same_as<typename T::M>;
  { T::load_tail(p, m) } -> std::same_as<typename T::V>;
  T::store_tail(q, v, m);
  // Arithmetic, lane by lane; mask_add(m, y, p) is p + y in the lanes of m and y elsewhere.
  { T::set1(x) } -> std::same_as<typename T::V>;
  { T::mul(v, v) } -> std::same_as<typename T::V>;
  { T::add(v, v) } -> std::same_as<typename T::V>;
  { T::mask_add(m, v, v) } -> std::same_as<typename T::V>;
  // The pivot search: magnitudes, their largest and the lanes that hold it.
  { T::max(v, v) } -> std::same_as<typename T::V>;
  { T::abs(v) } -> std::same_as<typename T::V>;
  { T::reduce_max(v) } -> std::same_as<double>;
  { T::equal_bits(v, v) } -> std::same_as<unsigned>;
  // Lanes and masks: lane s in every lane, blends, masks of one lane or of the lanes above
  // one, non-zero lanes (NaN counts as non-zero) and zero lanes as bits.
  { T::blend(m, v, v) } -> std::same_as<typename T::V>;
  { T::lane(v, n) } -> std::same_as<typename T::V>;
  { T::lane_mask(n) } -> std::same_as<typename T::M>;
  { T::lanes_above(n) } -> std::same_as<typename T::M>;
  { T::nonzero(v) } -> std::same_as<typename T::M>;
  { T::all_nonzero(v, m) } -> std::same_as<bool>;
  { T::zero_bits(v) } -> std::same_as<unsigned>;
  { T::mask_and(m, m) } -> std::same_as<typename T::M>;
  { T::mask_or(m, m) } -> std::same_as<typename T::M>;
  // W rows of W lanes turned into W columns, by exact moves.
  T::transpose(r);
  // The generator's integer steps: broadcast, load, product modulo 2^16, and the element value.
  { T::iset(n) } -> std::same_as<typename T::I>;
  { T::iload(ip) } -> std::same_as<typename T::I>;
  { T::imul(i, i) } -> std::same_as<typename T::I>;
  { T::iadd(i, i) } -> std::same_as<typename T::I>;
  // Rows of W columns: lane l's offset l * stride, and a gather at offsets under a mask.
  { T::ioffsets(n) } -> std::same_as<typename T::I>;
  { T::gather(p, i, m) } -> std::same_as<typename T::V>;
  { T::i_to_v(i) } -> std::same_as<typename T::V>;
};

// A phase of the factorisation left out, for the benchmark's leave-one-out measurement of where
// the time goes; the variants leave nothing out. A copy that leaves a phase out takes its pivots
// from ipvt as the caller passes it in (the true ones), so that every other phase meets the same
// interchanges as in the whole factorisation; its arithmetic meets other values, which changes
// no timing here (no operation takes longer for particular values but on subnormals).
enum class phase { none, panels, interchanges, panel_rows, tiles };

template <vector_isa ISA>
struct vec {
  using V = typename ISA::V;
  static constexpr int W = ISA::W;

  static int imin(int a, int b) { return a < b ? a : b; }

  // The first vector of a column segment of `rows` rows (mask from tail(rows)). Where a masked
  // store costs several plain ones, a whole vector goes without the mask.
  template <class Mask>
  static V load_top(const double* p, int rows, Mask mask) {
    if constexpr (!ISA::cheap_masked_store)
      if (rows >= W) return ISA::load(p);
    return ISA::load_tail(p, mask);
  }
  template <class Mask>
  static void store_top(double* p, V v, int rows, Mask mask) {
    if constexpr (!ISA::cheap_masked_store) {
      if (rows >= W) return ISA::store(p, v);
    }
    ISA::store_tail(p, v, mask);
  }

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

  // Scales rows own+1 .. rows-1 of a column segment (rows counted from the panel's first) by
  // t, and writes them to the step's packed multipliers, zeros at and above its own row. Row at
  // (below own; none if negative) first takes the value moved, the step's interchange made in
  // registers rather than by a scalar store just before these loads. The packed column is
  // written in whole vectors on the same grid that its readers load, so that each load takes
  // its data straight from a store of the same place and width.
  static void multipliers(double* col, int rows, int own, double t, double* pack, int at = -1,
                          double moved = 0.0) {
    const V tv = ISA::set1(t);
    auto take = [&](V v, int i) {
      return at >= i && at < i + W ? ISA::blend(ISA::lane_mask(at - i), v, ISA::set1(moved)) : v;
    };
    for (int i = 0; i < rows; i += W) {
      if constexpr (!ISA::cheap_masked_store) {
        if (i >= W && rows - i >= W) {
          const V v = ISA::mul(take(ISA::load(col + i), i), tv);
          ISA::store(col + i, v);
          ISA::store(pack + i, v);
          continue;
        }
      }
      const auto valid = ISA::tail(imin(W, rows - i));
      const auto below = i >= W ? valid : ISA::mask_and(valid, ISA::lanes_above(own));
      const V v = ISA::mul(take(ISA::load_tail(col + i, below), i), tv);
      ISA::store_tail(col + i, v, below);
      ISA::store(pack + i, ISA::blend(below, ISA::set1(0.0), v));
    }
  }

  // Exchanges elements a < b of a packed multiplier column in whole vectors of the grid its
  // readers load, for the same reason as above.
  static void swap_packed(double* m, int a, int b) {
    const int ia = a / W * W, ib = b / W * W;
    const V va = ISA::load(m + ia);
    if (ia == ib) {
      const V ea = ISA::lane(va, a - ia), eb = ISA::lane(va, b - ia);
      ISA::store(m + ia, ISA::blend(ISA::lane_mask(b - ia),
                                    ISA::blend(ISA::lane_mask(a - ia), va, eb), ea));
      return;
    }
    const V vb = ISA::load(m + ib);
    const V ea = ISA::lane(va, a - ia), eb = ISA::lane(vb, b - ib);
    ISA::store(m + ia, ISA::blend(ISA::lane_mask(a - ia), va, eb));
    ISA::store(m + ib, ISA::blend(ISA::lane_mask(b - ib), vb, ea));
  }

  // The pivot search sits on the factorisation's critical path, so it is built for latency: a
  // first pass takes the largest magnitude (max passes over a NaN in its first operand, so NaNs
  // never count), a second finds the first position holding it. Ties thus go to the lowest
  // position, as in the plain loop; a NaN at position 0 is answered by the plain loop.
  static int amax(int n, const double* dx) {
    if (n < 2 * W || __builtin_isnan(dx[0])) return kernels::scalar_variant.amax(n, dx);
    V m0 = ISA::set1(-1.0), m1 = m0;
    int k = 0;
    for (; k + 2 * W <= n; k += 2 * W) {
      m0 = ISA::max(ISA::abs(ISA::load(dx + k)), m0);
      m1 = ISA::max(ISA::abs(ISA::load(dx + k + W)), m1);
    }
    // Masked-off lanes load as 0.0, never above the magnitude of dx[0].
    for (; k < n; k += W) m0 = ISA::max(ISA::abs(ISA::load_tail(dx + k, ISA::tail(n - k))), m0);
    return first_equal(dx, 0, n, ISA::set1(ISA::reduce_max(ISA::max(m0, m1))));
  }

  // The first k of from .. n-1 (from on the vector grid) where |p[k]| equals top, n if none:
  // the pivot search's second pass, which reads the vectors on the grid they were stored.
  static int first_equal(const double* p, int from, int n, V top) {
    int k = from;
    for (; k + W <= n; k += W) {
      const unsigned hit = ISA::equal_bits(ISA::abs(ISA::load(p + k)), top);
      if (hit != 0) return k + __builtin_ctz(hit);
    }
    if (k >= n) return n;
    const unsigned hit = ISA::equal_bits(ISA::abs(ISA::load_tail(p + k, ISA::tail(n - k))), top) &
                         ((1u << (n - k)) - 1u);
    return hit != 0 ? k + __builtin_ctz(hit) : n;
  }

  // Panel width: elimination steps applied together to each trailing column. The panel's rows
  // of a trailing column fill one vector.
  static constexpr int NB = W;
  // Largest order for the blocked schedule; the packed multipliers live on the stack.
  static constexpr int kMaxPack = 512;

  // Elements a tile takes from elsewhere as it loads its rows: the rows below a pair of panels
  // that the panels' interchanges reach. Vector v of rows (rows from `from`, on the tiles'
  // grid) holds moves start[v] .. start[v + 1] - 1: lane lane[e] takes element src[e] of the
  // column's saved panel rows, which sit at saved + c * stride for the tile's column c.
  struct Moves {
    int from;
    int stride;
    const int* start;
    const int* lane;
    const int* src;
    const double* saved;
    const unsigned* bits;     // lanes that move, by vector
    const long long* pickat;  // W indices into the 2 W saved rows, by vector
  };

  // The moves into the vector of rows at i of C columns.
  template <int C>
  static void take_moves(V* acc, int stride_acc, int i, const Moves* mv, const V* held) {
    const int v = (i - mv->from) / W;
    if constexpr (requires { ISA::pick(acc[0], acc[0], mv->pickat); }) {
      const unsigned b = mv->bits[v];
      if (b == 0) return;
      const auto m = ISA::mask_of(b);
#pragma GCC unroll 16
      for (int c = 0; c < C; c++) {
        const double* sv = mv->saved + c * mv->stride;
        const V lo = held != nullptr ? held[2 * c] : ISA::load(sv);
        const V hi = held != nullptr ? held[2 * c + 1] : ISA::load(sv + W);
        acc[c * stride_acc] =
            ISA::blend(m, acc[c * stride_acc], ISA::pick(lo, hi, mv->pickat + v * W));
      }
      return;
    }
    for (int e = mv->start[v]; e < mv->start[v + 1]; e++) {
      const auto m = ISA::lane_mask(mv->lane[e]);
#pragma GCC unroll 16
      for (int c = 0; c < C; c++)
        acc[c * stride_acc] =
            ISA::blend(m, acc[c * stride_acc], ISA::set1(mv->saved[c * mv->stride + mv->src[e]]));
    }
  }

  // Adds the listed steps to C columns over R vectors of rows starting at row i. p[s] is step
  // s's multiplier column, indexed like the columns; t[c * TS + s * SS] is step s's factor for
  // column c. Each element receives the steps in list order, each as a rounded product then a sum.
  // With mx, the largest magnitude of the results joins *mx (a NaN never does).
  template <int C, int R, int TS = W, int SS = 1>
  static void tile(double* const* col, int i, const double* const* p, const double* t, int ns,
                   V* mx = nullptr, const Moves* mv = nullptr, const V* held = nullptr) {
    V acc[C][R];
#pragma GCC unroll 16
    for (int c = 0; c < C; c++)
#pragma GCC unroll 16
      for (int r = 0; r < R; r++) acc[c][r] = ISA::load(col[c] + i + r * W);
    if (mv != nullptr)
#pragma GCC unroll 16
      for (int r = 0; r < R; r++) take_moves<C>(&acc[0][r], R, i + r * W, mv, held);
    for (int s = 0; s < ns; s++) {
      V m[R];
#pragma GCC unroll 16
      for (int r = 0; r < R; r++) m[r] = ISA::load(p[s] + i + r * W);
#pragma GCC unroll 16
      for (int c = 0; c < C; c++) {
        const V tc = ISA::set1(t[c * TS + s * SS]);
#pragma GCC unroll 16
        for (int r = 0; r < R; r++) acc[c][r] = ISA::add(ISA::mul(m[r], tc), acc[c][r]);
      }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; c++)
#pragma GCC unroll 16
      for (int r = 0; r < R; r++) ISA::store(col[c] + i + r * W, acc[c][r]);
    if (mx != nullptr)
#pragma GCC unroll 16
      for (int c = 0; c < C; c++)
#pragma GCC unroll 16
        for (int r = 0; r < R; r++) *mx = ISA::max(ISA::abs(acc[c][r]), *mx);
  }

  // The same for the last, partial vector of rows.
  template <int C, int TS = W, int SS = 1>
  static void tile_tail(double* const* col, int i, int rows, const double* const* p,
                        const double* t, int ns, V* mx = nullptr, const Moves* mv = nullptr,
                        const V* held = nullptr) {
    const auto mask = ISA::tail(rows);
    V acc[C];
#pragma GCC unroll 16
    for (int c = 0; c < C; c++) acc[c] = ISA::load_tail(col[c] + i, mask);
    if (mv != nullptr) take_moves<C>(acc, 1, i, mv, held);
    for (int s = 0; s < ns; s++) {
      const V m = ISA::load_tail(p[s] + i, mask);
#pragma GCC unroll 16
      for (int c = 0; c < C; c++)
        acc[c] = ISA::add(ISA::mul(m, ISA::set1(t[c * TS + s * SS])), acc[c]);
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; c++) ISA::store_tail(col[c] + i, acc[c], mask);
    // Lanes past the rows hold zero or a NaN, neither above the magnitudes that count.
    if (mx != nullptr)
#pragma GCC unroll 16
      for (int c = 0; c < C; c++) *mx = ISA::max(ISA::abs(acc[c]), *mx);
  }

  // Whether the moves pick lanes of two vectors, and whether a tile of C x R vectors then
  // leaves registers for its columns' saved panel rows, two vectors a column, beside its sums,
  // multipliers and temporaries.
  static constexpr bool picks = requires(V v, const long long* at) {
    ISA::pick(v, v, at);
  };
  template <int C, int R>
  static constexpr bool holds_saved = (C * R + 2 * C + 4 <= ISA::registers) && picks;

  // Rows from..n-1 of C columns receive the listed steps, from tiles of C x R vectors.
  template <int C, int R, int TS = W, int SS = 1>
  static void update_rows(double* const* col, int from, int n, const double* const* p,
                          const double* t, int ns, V* mx = nullptr, const Moves* mv = nullptr) {
    int i = from;
    // The moves take each column's saved panel rows from registers, loaded once for all its
    // tiles, where the registers hold them beside a tile's own: on Zen 5 (AMD family 26 model
    // 2, KVM) the rating read 1.020-1.037 of loading them for every vector of rows with moves,
    // with 8 x 1 tiles, in eight placements of the code.
    if constexpr (holds_saved<C, R>) {
      if (mv != nullptr) {
        V held[2 * C];
#pragma GCC unroll 16
        for (int c = 0; c < C; c++) {
          held[2 * c] = ISA::load(mv->saved + c * mv->stride);
          held[2 * c + 1] = ISA::load(mv->saved + c * mv->stride + W);
        }
        for (; i + R * W <= n; i += R * W) tile<C, R, TS, SS>(col, i, p, t, ns, mx, mv, held);
        for (; i + W <= n; i += W) tile<C, 1, TS, SS>(col, i, p, t, ns, mx, mv, held);
        if (i < n) tile_tail<C, TS, SS>(col, i, n - i, p, t, ns, mx, mv, held);
        return;
      }
    }
    for (; i + R * W <= n; i += R * W) tile<C, R, TS, SS>(col, i, p, t, ns, mx, mv);
    for (; i + W <= n; i += W) tile<C, 1, TS, SS>(col, i, p, t, ns, mx, mv);
    if (i < n) tile_tail<C, TS, SS>(col, i, n - i, p, t, ns, mx, mv);
  }

  // A single column, as in the panel, is on the critical path: several vectors of rows give
  // its chains of sums room to run side by side.
  static void update_column(double* col, int from, int n, const double* const* p, const double* t,
                            int ns) {
    update_rows<1, 4>(&col, from, n, p, t, ns);
  }

  // One panel's steps so far: the multipliers of its live steps, packed with the panel's later
  // interchanges applied so that they line up with the rows they meet once those moves have
  // been made ahead; each step's lane within the panel's rows; and its pivot row.
  struct Panel {
    int k0;
    int kb;
    int ns;  // live steps so far
    int lane[NB];
    int pivot[NB];
    decltype(ISA::tail(1)) below[NB];
    alignas(64) double pack[NB][kMaxPack + W];  // whole vectors past the last row
    const double* pack_list[NB];                // the packed columns, in order
  };

  // Makes the first nq interchanges of the panel in G columns (rows from k0), the columns'
  // chains interleaved.
  template <int G>
  static void interchange(double* const* col, const Panel& pl, int nq) {
    for (int q = 0; q < nq; q++) {
      const int r = pl.lane[q], l = pl.pivot[q] - pl.k0;
      if (l == r) continue;
#pragma GCC unroll 16
      for (int c = 0; c < G; c++) {
        const double t = col[c][l];
        col[c][l] = col[c][r];
        col[c][r] = t;
      }
    }
  }

  // Gives the first nq live steps of the panel to one column (pointer at row k0) whose
  // interchanges have been made, well ahead so that their scalar stores have left the store
  // buffer before the vector loads that cover them. First the steps within the panel's rows,
  // in one vector: step s's factor is lane s, final once the steps before it are in; a step
  // adds only below its own row, and not at all when its factor is zero. Then all the steps
  // at once below the panel.
  // With own >= 0 (own < W), it also finds the column's pivot row from own, as amax would:
  // the largest magnitude is gathered from the results while they are in registers, and the
  // search for its first position reads the vectors just stored, on the grid they were stored.
  static int column_steps(double* col, int rows, const Panel& pl, int nq, int own = -1) {
    const auto top_mask = ISA::tail(imin(W, rows));
    V y = load_top(col, rows, top_mask);
    // The packed columns' top vectors are loaded whole, as multipliers stored them (zero past
    // the last row): a load under a mask of a vector just stored waits longer on Zen 5, where
    // the panels took 0.95-0.99 of their time with masked loads here in five runs.
    for (int q = 0; q < nq; q++) {
      const V t = ISA::lane(y, pl.lane[q]);
      y = ISA::mask_add(pl.below[q], y, ISA::mul(ISA::load(pl.pack[q]), t));
    }
    // The chain above ignores zero factors, to keep the test off its critical path. A step's
    // lane is final once the steps before it are in, so a zero factor shows as a zero in its
    // lane at the end; only then is the column done again, skipping its zero steps.
    auto steps_mask = ISA::tail(0);
    for (int q = 0; q < nq; q++) steps_mask = ISA::mask_or(steps_mask, ISA::lane_mask(pl.lane[q]));
    const bool all_live = ISA::all_nonzero(y, steps_mask);
    if (!all_live) {
      y = ISA::load_tail(col, top_mask);
      for (int q = 0; q < nq; q++) {
        const V t = ISA::lane(y, pl.lane[q]);
        const auto m = ISA::mask_and(pl.below[q], ISA::nonzero(t));
        y = ISA::mask_add(m, y, ISA::mul(ISA::load(pl.pack[q]), t));
      }
    }
    store_top(col, y, rows, top_mask);
    alignas(64) double tj[W];
    ISA::store(tj, y);
    const V none = ISA::set1(-1.0);
    V mx = none;
    // A zero factor means that step leaves the column alone, so the column gets its own list
    // of steps.
    double t1[NB];
    const double* p1[NB];
    int n1 = 0;
    // Where every factor is live and the steps are the panel's first lanes, as they are but
    // after a zero pivot, the factors are the lanes themselves.
    const bool as_is = all_live && nq == pl.lane[nq - 1] + 1;
    const double* t1p = as_is ? tj : t1;
    const double* const* p1p = as_is ? pl.pack_list : p1;
    if (as_is) {
      n1 = nq;
    } else {
      for (int q = 0; q < nq; q++) {
        const double t = tj[pl.lane[q]];
        if (t == 0.0) continue;
        t1[n1] = t;
        p1[n1++] = pl.pack[q];
      }
    }
    if (own < 0) {
      if (n1 > 0 && rows > W) update_column(col, W, rows, p1p, t1p, n1);
      return -1;
    }
    if (rows > W) {
      if (n1 > 0) {
        update_rows<1, 4>(&col, W, rows, p1p, t1p, n1, &mx);
      } else {
        int i = W;
        for (; i + W <= rows; i += W) mx = ISA::max(ISA::abs(ISA::load(col + i)), mx);
        if (i < rows) mx = ISA::max(ISA::abs(ISA::load_tail(col + i, ISA::tail(rows - i))), mx);
      }
    }
    // A NaN at own is never replaced; elsewhere a NaN never counts.
    if (__builtin_isnan(tj[own])) return own;
    const auto mine = ISA::mask_and(ISA::lanes_above(own - 1), top_mask);
    const V top = ISA::set1(ISA::reduce_max(ISA::max(ISA::blend(mine, none, ISA::abs(y)), mx)));
    const unsigned valid = (rows >= W ? (1u << W) - 1u : (1u << rows) - 1u) & (~0u << own);
    const unsigned hit = ISA::equal_bits(ISA::abs(y), top) & valid;
    if (hit != 0) return __builtin_ctz(hit);
    const int at = first_equal(col, W, rows, top);
    return at < rows ? at : own;
  }

  // Gives step q of the panel, with factor t (zero: no step), to one column of the panel
  // (pointer at row k0) whose interchanges have been made. With own >= 0 (own < W) it also finds
  // the column's pivot row from own, as amax would, the largest magnitude gathered from the
  // results while they are in registers.
  static int step_column(double* col, int rows, const Panel& pl, int q, double t, int own) {
    const auto top_mask = ISA::tail(imin(W, rows));
    const V none = ISA::set1(-1.0);
    V mx = none;
    V y;
    if (t != 0.0) {
      const V tv = ISA::set1(t);
      y = ISA::mask_add(pl.below[q], load_top(col, rows, top_mask),
                        ISA::mul(ISA::load(pl.pack[q]), tv));
      store_top(col, y, rows, top_mask);
      const double* p1[1] = {pl.pack[q]};
      if (own < 0) {
        if (rows > W) update_column(col, W, rows, p1, &t, 1);
        return -1;
      }
      if (rows > W) update_rows<1, 4>(&col, W, rows, p1, &t, 1, &mx);
    } else {
      if (own < 0) return -1;
      y = load_top(col, rows, top_mask);
      int i = W;
      for (; i + W <= rows; i += W) mx = ISA::max(ISA::abs(ISA::load(col + i)), mx);
      if (i < rows) mx = ISA::max(ISA::abs(ISA::load_tail(col + i, ISA::tail(rows - i))), mx);
    }
    // A NaN at own is never replaced; elsewhere a NaN never counts.
    if (__builtin_isnan(col[own])) return own;
    const auto mine = ISA::mask_and(ISA::lanes_above(own - 1), top_mask);
    const V top = ISA::set1(ISA::reduce_max(ISA::max(ISA::blend(mine, none, ISA::abs(y)), mx)));
    const unsigned valid = (rows >= W ? (1u << W) - 1u : (1u << rows) - 1u) & (~0u << own);
    const unsigned hit = ISA::equal_bits(ISA::abs(y), top) & valid;
    if (hit != 0) return __builtin_ctz(hit);
    const int at = first_equal(col, W, rows, top);
    return at < rows ? at : own;
  }

  // The panel's rows of up to W trailing columns (pointers at row k0, interchanges made),
  // turned into rows so that each step is one vector operation across the columns: row i
  // takes steps 0 .. i-1 in ascending order, step s adding its multiplier of row i times row
  // s, which is final by then. Every step of the panel must be live. A column whose factors
  // include a zero must skip that step: such columns are left untouched and returned as bits.
  // The others are stored, and their factors (the final panel rows) go to tj, column c's at
  // tj + c * ts.
  static unsigned panel_rows(double* const* col, int count, int rows, const Panel& pl, double* tj,
                             int ts = W) {
    const auto top_mask = ISA::tail(imin(W, rows));
    V r[W];
#pragma GCC unroll 16
    for (int c = 0; c < W; c++)
      r[c] = c < count ? load_top(col[c], rows, top_mask) : ISA::set1(0.0);
    ISA::transpose(r);
    const int nq = pl.ns;
#pragma GCC unroll 16
    for (int i = 1; i < W; i++)
#pragma GCC unroll 16
      for (int s = 0; s < i; s++)
        if (s < nq) r[i] = ISA::add(ISA::mul(r[s], ISA::set1(pl.pack[s][i])), r[i]);
    unsigned zero = 0;
    for (int s = 0; s < nq; s++) zero |= ISA::zero_bits(r[s]);
    zero &= (1u << count) - 1u;
    ISA::transpose(r);
#pragma GCC unroll 16
    for (int c = 0; c < W; c++) {
      if (c >= count || (zero >> c & 1u) != 0) continue;
      store_top(col[c], r[c], rows, top_mask);
      ISA::store(tj + c * ts, r[c]);
    }
    return zero;
  }

  // Gives the panel's steps to the trailing columns j0 .. j1-1, W columns at a time: their
  // interchanges (made one group ahead), their panel rows together, then the rows below from
  // register tiles of C columns, then 4, then one.
  template <kernels::tiling Tiles, phase Out>
  //
  // With first_swapped, the first group has had its interchanges already (from the panel).
  static void trailing(double* a, int lda, int n, int j0, int j1, const Panel& pl,
                       bool first_swapped = false) {
    constexpr int C = Tiles.columns;
    const int k0 = pl.k0, rows = n - k0, nq = pl.ns;
    double *col[W], *ahead[W];
    auto point = [&](double** to, int j, int count) {
      for (int c = 0; c < count; c++) to[c] = a + static_cast<long>(lda) * (j + c) + k0;
    };
    // Each group of W columns gets its interchanges while the group before it is updated: the
    // scalar loads and stores then run beside that group's arithmetic, and have left the store
    // buffer by the time the group's own vector loads cover them.
    auto swap_group = [&](int j) {
      if constexpr (Out == phase::interchanges) return;
      const int count = imin(W, j1 - j);
      point(ahead, j, count);
      if (count == W) return interchange<W>(ahead, pl, nq);
      for (int c = 0; c < count; c++) interchange<1>(ahead + c, pl, nq);
    };
    if (!first_swapped) swap_group(j0);
    // With every step live, step q is lane q of the panel's rows.
    const bool dense = nq == pl.lane[nq - 1] + 1;
    const double* p[NB];
    for (int q = 0; q < nq; q++) p[q] = pl.pack[q];
    alignas(64) double tj[W * W];
    if constexpr (Out == phase::panel_rows)
      for (double& t : tj) t = 0.0;
    for (int j = j0; j < j1; j += W) {
      if (j + W < j1) swap_group(j + W);
      const int count = imin(W, j1 - j);
      point(col, j, count);
      unsigned slow = 0;
      if constexpr (Out != phase::panel_rows)
        slow = dense ? panel_rows(col, count, rows, pl, tj) : (1u << count) - 1u;
      if (Out != phase::tiles && rows > W) {
        int c = 0;
        if (slow == 0) {
          for (; c + C <= count; c += C)
            update_rows<C, Tiles.vectors>(col + c, W, rows, p, tj + c * W, nq);
          if (C > 4)
            for (; c + 4 <= count; c += 4) update_rows<4, 2>(col + c, W, rows, p, tj + c * W, nq);
        }
        for (; c < count; c++)
          if ((slow >> c & 1u) == 0) update_column(col[c], W, rows, p, tj + c * W, nq);
      }
      for (int c = 0; c < count; c++)
        if ((slow >> c & 1u) != 0) column_steps(col[c], rows, pl, nq);
    }
  }

  // Gives two panels' steps to the trailing columns j0 .. n-1, W columns at a time. Both panels
  // have all NB steps live, and p1's packed multipliers carry p2's interchanges, as the rows
  // they meet below the panels will once both panels' interchanges are made in a group (one
  // group ahead). The 16 interchanges of a group are one permutation of its rows, made as
  // exact moves in any order: the panels' 2 NB rows are gathered as rows of the group (row i
  // of every column from where the interchanges take it) into a buffer, and the rows below
  // the panels that the interchanges reach are copied as scalars, their sources read before
  // any is written. The group's rows then take both panels' steps as rows, each row s, final
  // once steps 0 .. s-1 are in, being step s's factors: row i adds row s times its multiplier
  // of step s, for s = 0 .. i-1 in order, as the plain loops give element (i, c) its steps. The
  // rows are stored as the tiles' factors as they come, so that a tile's first steps need not
  // wait for the last row, and go back to the columns through a transpose. Below both panels
  // the 2 NB steps come in one pass of register tiles: each tile is loaded and stored once for
  // both panels. A column with a zero factor in either panel keeps the interchanged rows and
  // takes each panel's steps alone, as column_steps gives them.
  template <kernels::tiling Tiles, phase Out>
  static void trailing_pair(double* a, int lda, int n, int j0, const Panel& p1, const Panel& p2) {
    constexpr int C = Tiles.columns, S = 2 * NB;
    const int k0 = p1.k0, rows = n - k0, rows2 = rows - NB;
    // Where row i of the interchanged columns comes from (rows from k0): the panels' rows,
    // then the rows below them that change.
    int from[S], to_row[S], to_src[S], moved = 0;
    {
      int perm[kMaxPack];
      for (int i = 0; i < rows; i++) perm[i] = i;
      if constexpr (Out != phase::interchanges) {
        for (int q = 0; q < NB; q++) {
          const int l = p1.pivot[q] - k0;
          const int t = perm[q];
          perm[q] = perm[l];
          perm[l] = t;
        }
        for (int q = 0; q < NB; q++) {
          const int l = p2.pivot[q] - k0;
          const int t = perm[NB + q];
          perm[NB + q] = perm[l];
          perm[l] = t;
        }
      }
      for (int i = 0; i < S; i++) from[i] = perm[i];
      const Panel* both[2] = {&p1, &p2};
      for (const Panel* pl : both)
        for (int q = 0; q < NB; q++) {
          const int l = pl->pivot[q] - k0;
          if (l < S || perm[l] == l) continue;
          bool seen = false;
          for (int o = 0; o < moved; o++) seen |= to_row[o] == l;
          if (seen) continue;
          to_row[moved] = l;
          to_src[moved++] = perm[l];
        }
    }
    // The moves by vector of rows below the panels, counted from the second panel's rows as
    // the tiles count them. A row below the panels only ever takes a value from the panels'
    // rows: step q moves row k0 + q's value there, and that row holds one of the panels' own
    // values until its step, since earlier steps move values into it only from rows of the
    // panels.
    const int vectors = (rows2 - NB + W - 1) / W;
    int start[kMaxPack / 4 + 2], lane[S], src[S];
    unsigned bits[kMaxPack / 4 + 2];
    alignas(64) long long pickat[(kMaxPack / 4 + 2) * W];
    {
      int e = 0;
      for (int v = 0; v < vectors; v++) {
        start[v] = e;
        bits[v] = 0;
        for (int l = 0; l < W; l++) pickat[v * W + l] = 0;
        for (int o = 0; o < moved; o++)
          if ((to_row[o] - S) / W == v) {
            lane[e] = (to_row[o] - S) % W;
            src[e++] = to_src[o];
            bits[v] |= 1u << lane[e - 1];
            pickat[v * W + lane[e - 1]] = to_src[o];
          }
      }
      start[vectors] = e;
    }
    const auto offsets = ISA::ioffsets(lda);
    // The group's panel rows, as rows, for this group and the one ahead, and as they were.
    alignas(64) double block[2][S][W];
    alignas(64) double saved[2][W][S];
    auto swap_group = [&](int j, int h) {
      const int count = imin(W, n - j);
      const double* base = a + static_cast<long>(lda) * j + k0;
      const auto lanes = ISA::tail(count);
#pragma GCC unroll 16
      for (int i = 0; i < S; i++)
        ISA::store(block[h][i], ISA::gather(base, ISA::iadd(offsets, ISA::iset(from[i])), lanes));
      if (moved == 0) return;
      for (int c = 0; c < count; c++)
        for (int i = 0; i < S; i += W)
          ISA::store(saved[h][c] + i, ISA::load(base + static_cast<long>(lda) * c + i));
      // Without the tiles, the moves are made here, so that the copy still makes them.
      if constexpr (Out == phase::tiles) {
        double* out = a + static_cast<long>(lda) * j + k0;
        for (int c = 0; c < count; c++)
          for (int o = 0; o < moved; o++)
            out[static_cast<long>(lda) * c + to_row[o]] = saved[h][c][to_src[o]];
      }
    };
    swap_group(j0, 0);
    // Both panels' multipliers indexed from the second panel's first row.
    const double* p[S];
    for (int q = 0; q < NB; q++) {
      p[q] = p1.pack[q] + NB;
      p[NB + q] = p2.pack[q];
    }
    // Step s's factor for column c at tj[s * W + c].
    alignas(64) double tj[S * W];
    if constexpr (Out == phase::panel_rows)
      for (double& t : tj) t = 0.0;
    double *col[W], *col2[W];
    for (int j = j0, g = 0; j < n; j += W, g ^= 1) {
      if (j + W < n) swap_group(j + W, g ^ 1);
      const int count = imin(W, n - j);
      for (int c = 0; c < count; c++) {
        col[c] = a + static_cast<long>(lda) * (j + c) + k0;
        col2[c] = col[c] + NB;
      }
      V r[S];
#pragma GCC unroll 16
      for (int i = 0; i < S; i++) r[i] = ISA::load(block[g][i]);
      unsigned zero = 0;
      if constexpr (Out != phase::panel_rows) {
#pragma GCC unroll 16
        for (int i = 0; i < S; i++) {
#pragma GCC unroll 16
          for (int s = 0; s < i; s++) {
            const double m = s < NB ? p1.pack[s][i] : p2.pack[s - NB][i - NB];
            r[i] = ISA::add(ISA::mul(r[s], ISA::set1(m)), r[i]);
          }
          ISA::store(tj + i * W, r[i]);
          zero |= ISA::zero_bits(r[i]);
        }
        zero &= (1u << count) - 1u;
        if (zero != 0) {
          for (int i = 0; i < S; i++) {
            alignas(64) double t[W];
            ISA::store(t, r[i]);
            for (int c = 0; c < W; c++)
              if ((zero >> c & 1u) != 0) t[c] = block[g][i][c];
            r[i] = ISA::load(t);
          }
        }
      }
      ISA::transpose(r);
      ISA::transpose(r + NB);
      for (int c = 0; c < count; c++) {
        ISA::store(col[c], r[c]);
        ISA::store(col2[c], r[NB + c]);
      }
      if (Out != phase::tiles && rows2 > NB) {
        Moves mv{NB, S, start, lane, src, saved[g][0], bits, pickat};
        const Moves* m = moved > 0 ? &mv : nullptr;
        auto at = [&](int c) {
          mv.saved = saved[g][c];
          return m;
        };
        int c = 0;
        if (zero == 0) {
          for (; c + C <= count; c += C)
            update_rows<C, Tiles.vectors, 1, W>(col2 + c, NB, rows2, p, tj + c, S, nullptr, at(c));
          if (C > 4)
            for (; c + 4 <= count; c += 4)
              update_rows<4, 2, 1, W>(col2 + c, NB, rows2, p, tj + c, S, nullptr, at(c));
        }
        for (; c < count; c++)
          if ((zero >> c & 1u) == 0)
            update_rows<1, 4, 1, W>(col2 + c, NB, rows2, p, tj + c, S, nullptr, at(c));
      }
      for (int c = 0; c < count; c++)
        if ((zero >> c & 1u) != 0) {
          // A column done alone takes its moves first.
          if constexpr (Out != phase::tiles)
            for (int o = 0; o < moved; o++) col[c][to_row[o]] = saved[g][c][to_src[o]];
          column_steps(col[c], rows, p1, NB);
          column_steps(col2[c], rows2, p2, NB);
        }
    }
  }

  // The same panel with the next column's steps ahead of time: when step k is made, column
  // k + 1, which holds the earlier steps already, takes step k alone with its pivot search, and
  // column k + 2 takes all the steps so far, off that chain. A step's chain then holds one
  // step's update of one column, not all the panel's earlier steps. Each column still takes
  // the panel's steps in order, with the same factors, so the bits are the same.
  template <phase Out>
  static void factor_panel_ahead(double* a, int lda, int n, int k0, int* ipvt, int* info, Panel& pl,
                                 bool swap_next = true) {
    pl.k0 = k0;
    pl.kb = imin(NB, n - 1 - k0);
    pl.ns = 0;
    const int kend = k0 + pl.kb;
    // As in factor_panel, the first group of trailing columns takes the interchanges here.
    const int swap_end = Out == phase::interchanges || !swap_next ? kend : imin(kend + W, n);
    auto column = [&](int j) { return a + static_cast<long>(lda) * j; };
    // Live steps column k0 + c holds (0 or all of them before the step it meets next), and the
    // pivot of the next column when the step before found it.
    int done[NB] = {};
    int next = -1;
    for (int k = k0; k < kend; k++) {
      if constexpr (Out == phase::panels) {
        pl.lane[pl.ns] = k - k0;
        pl.pivot[pl.ns] = ipvt[k];
        pl.below[pl.ns++] = ISA::lanes_above(k - k0);
        continue;
      }
      double* colk = column(k);
      int found = next;
      if (found < 0)
        found = done[k - k0] == pl.ns ? amax(n - k, colk + k) + k
                                      : column_steps(colk + k0, n - k0, pl, pl.ns, k - k0) + k0;
      next = -1;
      const int l = Out == phase::none ? found : ipvt[k];
      ipvt[k] = l;
      if (colk[l] == 0.0) {
        *info = k;
        continue;
      }
      // The pivot column's own interchange is made in registers as it is scaled.
      const double pivot = colk[l], displaced = colk[k];
      if (l != k) {
        for (int j = k + 1; j < swap_end; j++) {
          double* colj = column(j);
          const double t = colj[l];
          colj[l] = colj[k];
          colj[k] = t;
        }
      }
      multipliers(colk + k0, n - k0, k - k0, -1.0 / pivot, pl.pack[pl.ns], l != k ? l - k0 : -1,
                  displaced);
      colk[k] = pivot;
      // The earlier steps' multipliers follow this step's interchange.
      if (l != k)
        for (int q = 0; q < pl.ns; q++) swap_packed(pl.pack[q], k - k0, l - k0);
      pl.lane[pl.ns] = k - k0;
      pl.pivot[pl.ns] = l;
      pl.below[pl.ns] = ISA::lanes_above(k - k0);
      const int q = pl.ns++;
      if (k + 1 < kend && done[k + 1 - k0] == q) {
        double* c1 = column(k + 1) + k0;
        next = step_column(c1, n - k0, pl, q, c1[k - k0], k + 1 - k0) + k0;
        done[k + 1 - k0] = pl.ns;
      }
      if (k + 2 < kend) {
        column_steps(column(k + 2) + k0, n - k0, pl, pl.ns);
        done[k + 2 - k0] = pl.ns;
      }
    }
  }

  // The panel of up to NB steps from k0, left-looking: each of its columns first takes the
  // panel's earlier steps, then yields its own pivot and multipliers, into pl.
  //
  // With swap_next, the first group of trailing columns after the panel takes each interchange
  // as the panel makes it, well ahead of the vector loads of its update (not so for the second
  // panel of a pair, whose trailing columns take the first panel's steps after it).
  template <phase Out>
  static void factor_panel(double* a, int lda, int n, int k0, int* ipvt, int* info, Panel& pl,
                           bool swap_next = true) {
    pl.k0 = k0;
    pl.kb = imin(NB, n - 1 - k0);
    pl.ns = 0;
    const int kend = k0 + pl.kb;
    const int swap_end = Out == phase::interchanges || !swap_next ? kend : imin(kend + W, n);
    for (int k = k0; k < kend; k++) {
      if constexpr (Out == phase::panels) {
        pl.lane[pl.ns] = k - k0;
        pl.pivot[pl.ns] = ipvt[k];
        pl.below[pl.ns++] = ISA::lanes_above(k - k0);
        continue;
      }
      double* colk = a + static_cast<long>(lda) * k;
      // The panel's earlier interchanges were made in this column when their pivots were
      // found, long enough ago for their stores to be out of the way of these loads.
      const int found = pl.ns > 0 ? column_steps(colk + k0, n - k0, pl, pl.ns, k - k0) + k0
                                  : amax(n - k, colk + k) + k;
      const int l = Out == phase::none ? found : ipvt[k];
      ipvt[k] = l;
      if (colk[l] == 0.0) {
        *info = k;
        continue;
      }
      // The pivot column's own interchange is made in registers as it is scaled.
      const double pivot = colk[l], displaced = colk[k];
      if (l != k) {
        for (int j = k + 1; j < swap_end; j++) {
          double* colj = a + static_cast<long>(lda) * j;
          const double t = colj[l];
          colj[l] = colj[k];
          colj[k] = t;
        }
      }
      multipliers(colk + k0, n - k0, k - k0, -1.0 / pivot, pl.pack[pl.ns], l != k ? l - k0 : -1,
                  displaced);
      colk[k] = pivot;
      // The earlier steps' multipliers follow this step's interchange.
      if (l != k)
        for (int q = 0; q < pl.ns; q++) swap_packed(pl.pack[q], k - k0, l - k0);
      pl.lane[pl.ns] = k - k0;
      pl.pivot[pl.ns] = l;
      pl.below[pl.ns] = ISA::lanes_above(k - k0);
      pl.ns++;
    }
  }

  // Blocked elimination in panels of NB steps. Within a panel each column first takes the
  // panel's earlier steps (left-looking), then yields its own pivot and multipliers; after the
  // panel, every trailing column takes all of the panel's steps at once. With Depth 2 the
  // panels go in pairs: the second panel's columns take the first's steps, the second panel is
  // factored, and the columns after it take both panels' steps in one pass. With Ahead each
  // panel gives its next column its steps ahead of time (factor_panel_ahead). Each element still
  // receives step k's rounded product and sum before step k + 1's, with the same factor and
  // multiplier, so the bits equal those of the plain loops. Only this and the trailing update
  // depend on the tile shape, so each shape adds one copy of them alone.
  template <kernels::tiling Tiles, int Depth, phase Out = phase::none,
            bool Ahead = ISA::columns_ahead>
  static void factor(double* a, int lda, int n, int* ipvt, int* info) {
    static_assert(Depth == 1 || Depth == 2);
    if (n > kMaxPack) return kernels::scalar_variant.factor(a, lda, n, ipvt, info);
    Panel pl[Depth];
    for (Panel& p : pl) {
      for (int q = 0; q < NB; q++) p.pack_list[q] = p.pack[q];
      if constexpr (Out == phase::panels)
        for (auto& m : p.pack)
          for (double& e : m) e = 0.0;
    }
    *info = 0;
    for (int k0 = 0; k0 < n - 1;) {
      Panel& p1 = pl[0];
      if constexpr (Ahead) {
        factor_panel_ahead<Out>(a, lda, n, k0, ipvt, info, p1);
      } else {
        factor_panel<Out>(a, lda, n, k0, ipvt, info, p1);
      }
      const int k1 = k0 + NB, k2 = k1 + NB;
      // The panel made the first trailing group's interchanges, but in the copy without it.
      constexpr bool swapped = Out != phase::panels;
      if (Depth == 1 || k2 > n - 1) {
        if (p1.ns > 0) trailing<Tiles, Out>(a, lda, n, k0 + p1.kb, n, p1, swapped);
        k0 = k1;
        continue;
      }
      Panel& p2 = pl[Depth - 1];
      if (p1.ns > 0) trailing<Tiles, Out>(a, lda, n, k1, k2, p1, swapped);
      if constexpr (Ahead) {
        factor_panel_ahead<Out>(a, lda, n, k1, ipvt, info, p2, false);
      } else {
        factor_panel<Out>(a, lda, n, k1, ipvt, info, p2, false);
      }
      if (p1.ns == NB && p2.ns == NB) {
        // The first panel's multipliers follow the second panel's interchanges.
        for (int q = 0; q < NB; q++) {
          const int r = NB + p2.lane[q], l = p2.pivot[q] - k0;
          if (l != r)
            for (auto& m : p1.pack) swap_packed(m, r, l);
        }
        trailing_pair<Tiles, Out>(a, lda, n, k2, p1, p2);
      } else {
        if (p1.ns > 0) trailing<Tiles, Out>(a, lda, n, k2, n, p1);
        if (p2.ns > 0) trailing<Tiles, Out>(a, lda, n, k2, n, p2);
      }
      k0 = k2;
    }
    ipvt[n - 1] = n - 1;
    if (a[static_cast<long>(lda) * (n - 1) + (n - 1)] == 0.0) *info = n - 1;
  }

  // The m rows of x from lo, bottom up: each divided by its diagonal, then its column's step
  // given to the rows above it in the block. Lists the live steps (factor t, column p) for the
  // rows above the block, and returns how many. With M = m = W the rows stay in registers.
  template <int M>
  static int back_block(const double* a, int lda, double* x, int lo, int m, double* t,
                        const double** p) {
    const int rows = M > 0 ? M : m;
    double xb[W];
#pragma GCC unroll 16
    for (int r = 0; r < rows; r++) xb[r] = x[lo + r];
    int ns = 0;
#pragma GCC unroll 16
    for (int kk = rows - 1; kk >= 0; kk--) {
      const double* colk = a + static_cast<long>(lda) * (lo + kk);
      xb[kk] = xb[kk] / colk[lo + kk];
      const double tk = -xb[kk];
      // A zero factor leaves the rows alone, as the plain loop's skipped update does.
      if (tk == 0.0) continue;
#pragma GCC unroll 16
      for (int r = 0; r < kk; r++) xb[r] = xb[r] + tk * colk[lo + r];
      t[ns] = tk;
      p[ns++] = colk;
    }
#pragma GCC unroll 16
    for (int r = 0; r < rows; r++) x[lo + r] = xb[r];
    return ns;
  }

  // Forward elimination one step at a time, then back substitution a block of W rows at a time.
  static void solve(const double* a, int lda, int n, const int* ipvt, double* b) {
    if (n > kMaxPack) return kernels::scalar_variant.solve(a, lda, n, ipvt, b);
    auto column = [&](int k) { return a + static_cast<long>(lda) * k; };
    // x holds b in aligned whole vectors, zero past the last row, so that every load in the
    // chains below is served by the store that wrote it; the padding's values are never used.
    alignas(64) double x[kMaxPack + W];
    const int end = (n + W - 1) / W * W;
    for (int i = 0; i < end; i += W)
      ISA::store(x + i, i + W <= n ? ISA::load(b + i) : ISA::load_tail(b + i, ISA::tail(n - i)));
    // Two steps a pass over x: each vector of x is loaded and stored once for both, so that
    // the chain through memory (a store, then the next pass's load of it) is paid once every
    // two steps. Step k's factor is the element that step k moves into row k; the second
    // step's factor, and the one after the pass, are worked out first as scalars from the rows
    // they come from, each as the vector pass will compute that row (the same product and sum),
    // so the chain from one factor to the next is one product and one sum.
    auto m = [&](const double* col, int i) {
      return i + W <= n ? ISA::load(col + i) : ISA::load_tail(col + i, ISA::tail(n - i));
    };
    // Row r after step k (factor t0, column c0) whose interchange moved u0 into row l0, from x
    // as it was before step k (r > k).
    auto after = [](double xr, int r, int l0, double u0, double t0, const double* c0) {
      const double v = r == l0 ? u0 : xr;
      return t0 == 0.0 ? v : v + t0 * c0[r];
    };
    double t = n > 1 ? x[ipvt[0]] : 0.0;
    int k = 0;
    for (; ISA::solve_steps_per_pass == 2 && k + 2 < n; k += 2) {
      const int l0 = ipvt[k], l1 = ipvt[k + 1];
      const double* c0 = column(k);
      const double* c1 = column(k + 1);
      const double t0 = t, u0 = x[k];
      // Row k + 1 after step k, moved to row l1 by step k + 1, and row l1 after step k.
      const double u1 = after(x[k + 1], k + 1, l0, u0, t0, c0);
      const double t1 = l1 == k + 1 ? u1 : after(x[l1], l1, l0, u0, t0, c0);
      if (k + 3 < n) {
        const int l2 = ipvt[k + 2];
        const double v = l2 == l1 ? u1 : after(x[l2], l2, l0, u0, t0, c0);
        t = t1 == 0.0 ? v : v + t1 * c1[l2];
      }
      const int i0 = k / W * W, i1 = (k + 1) / W * W;
      const V t0v = ISA::set1(t0), u0v = ISA::set1(u0), t1v = ISA::set1(t1), u1v = ISA::set1(u1);
      auto pass = [&](int i, bool first) {
        V y = ISA::load(x + i);
        if (first) y = ISA::blend(ISA::lane_mask(k - i), y, t0v);
        if (i == l0 / W * W) y = ISA::blend(ISA::lane_mask(l0 - i), y, u0v);
        if (t0 != 0.0) {
          const V p = ISA::mul(m(c0, i), t0v);
          y = first ? ISA::mask_add(ISA::lanes_above(k - i), y, p) : ISA::add(p, y);
        }
        if (i == i1) y = ISA::blend(ISA::lane_mask(k + 1 - i), y, t1v);
        if (i == l1 / W * W) y = ISA::blend(ISA::lane_mask(l1 - i), y, u1v);
        if (t1 != 0.0) {
          const V p = ISA::mul(m(c1, i), t1v);
          y = i <= k + 1 ? ISA::mask_add(ISA::lanes_above(k + 1 - i), y, p) : ISA::add(p, y);
        }
        ISA::store(x + i, y);
      };
      pass(i0, true);
      for (int i = i0 + W; i < end; i += W) pass(i, false);
    }
    // One step a pass: the rest of the steps, or all of them where the instruction set's
    // traits say so.
    for (; k < n - 1; k++) {
      const int l = ipvt[k];
      const double tk = x[l], xk = x[k];
      const double* col = column(k);
      const int i0 = k / W * W, il = l / W * W;
      const V tv = ISA::set1(tk), to_l = ISA::set1(xk);
      // Rows k and l exchanged in registers, then step k below row k, unless t is zero.
      V y = ISA::blend(ISA::lane_mask(k - i0), ISA::load(x + i0), tv);
      if (il == i0) y = ISA::blend(ISA::lane_mask(l - i0), y, to_l);
      if (tk == 0.0) {
        ISA::store(x + i0, y);
        if (il != i0)
          ISA::store(x + il, ISA::blend(ISA::lane_mask(l - il), ISA::load(x + il), to_l));
        continue;
      }
      ISA::store(x + i0, ISA::mask_add(ISA::lanes_above(k - i0), y, ISA::mul(m(col, i0), tv)));
      auto plain = [&](int from, int to) {
        for (int i = from; i < to; i += W)
          ISA::store(x + i, ISA::add(ISA::mul(m(col, i), tv), ISA::load(x + i)));
      };
      if (il == i0) {
        plain(i0 + W, end);
        continue;
      }
      plain(i0 + W, il);
      y = ISA::blend(ISA::lane_mask(l - il), ISA::load(x + il), to_l);
      ISA::store(x + il, ISA::add(ISA::mul(m(col, il), tv), y));
      plain(il + W, end);
    }
    // Back substitution a block of rows at a time, blocks on the vector grid: the block's own
    // rows first, column by column from the right, then every row above the block takes the
    // block's columns at once from a register, still from the right, which is the order the
    // plain loop gives them.
    for (int hi = n - 1; hi >= 0;) {
      const int lo = hi / W * W;
      double t[W];
      const double* p[W];
      const int ns = hi - lo == W - 1 ? back_block<W>(a, lda, x, lo, W, t, p)
                                      : back_block<0>(a, lda, x, lo, hi - lo + 1, t, p);
      if (ns > 0 && lo > 0) update_column(x, 0, lo, p, t, ns);
      hi = lo - 1;
    }
    for (int i = 0; i < n; i += W) {
      if (i + W <= n) {
        ISA::store(b + i, ISA::load(x + i));
      } else {
        ISA::store_tail(b + i, ISA::load(x + i), ISA::tail(n - i));
      }
    }
  }

  // The generator's state k steps on is 3125^k times the state, modulo 2^16, so a vector of W
  // consecutive states advances by one multiplier power. Elements are exact multiples of 2^-14
  // and each row sum runs over ascending columns, as in the plain loop.
  static void gen(double* a, int lda, int n, double* b, double* norma) {
    if (n < W) return kernels::scalar_variant.gen(a, lda, n, b, norma);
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

// The variant object of an instruction set with one tile shape, built from the one generic
// form. A tile is at most one column group (W columns) wide.
template <vector_isa ISA, kernels::tiling Tiles, int Depth = ISA::panels_per_pass,
          bool Ahead = ISA::columns_ahead>
constexpr kernels::variant make_variant(const char* name, kernels::isa set, bool (*supported)()) {
  static_assert(Tiles.columns >= 1 && Tiles.columns <= ISA::W && Tiles.vectors >= 1);
  using v = vec<ISA>;
  return {name,     set,     Tiles,   supported,
          v::axpy,  v::scal, v::amax, v::template factor<Tiles, Depth, phase::none, Ahead>,
          v::solve, v::gen,  v::mxpy};
}

}  // namespace
