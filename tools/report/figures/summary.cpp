// The per-input figures. Sums are kept in integers, so no figure depends on the order or the
// number of runs through rounding.
#include "summary.hpp"

#include <algorithm>
#include <cmath>

#include "stats.hpp"

namespace report {

double exact_mean(int64_t sum, int64_t n) {
  if (n == 0) return 0;
  const int64_t q = sum / n, r = sum % n;
  return static_cast<double>(q) + static_cast<double>(r) / static_cast<double>(n);
}

void Summary::add(const Record& r, long line) {
  stamp_ = have_last_ || anchored_ ? unwrap(stamp_, r.stamp) : r.stamp;
  lines_++;
  // The share series judges each pair by continuity(), so the summary, its shares and its
  // runs read one clock, and it keeps the steps: every stamp below is held by its key there,
  // so that a later step moves it (finish() puts it on the timeline).
  int64_t step = 0;
  const Continuity c = shares_.add(r, stamp_, line, &step);
  const int64_t key = shares_.shift().key(stamp_);
  earliest_ = have_last_ ? std::min(earliest_, key) : key;
  latest_ = have_last_ ? std::max(latest_, key) : key;
  // A misbooked run is counted but, like an unrated one, kept out of every rating figure.
  // Each line's stamp goes to exactly one of the three lists.
  switch (classify(r)) {
    case RunKind::kRated:
      runs_.push_back({key, line, r.rating});
      break;
    case RunKind::kUnrated:
      unrated_.push_back(key);
      break;
    case RunKind::kMisbooked:
      misbooked_.push_back(key);
      break;
  }
  user_ += r.span(Field::kUserBefore);
  system_ += r.span(Field::kSysBefore);
  clock_ += r.span(Field::kClockBefore);
  if (have_last_) {
    switch (c) {
      case Continuity::kRestart:
        restarts_++;
        restart_lines_.push_back({line, key});
        break;
      case Continuity::kStep:  // leaves that pair out of the share
        steps_.push_back({line, key, step});
        break;
      case Continuity::kNormal:
        share_cpu_ += r.units(Field::kClockAfter) - last_.units(Field::kClockAfter);
        share_wall_ += stamp_ - last_stamp_;
        break;
    }
  }
  last_stamp_ = stamp_;
  last_ = r;
  have_last_ = true;
}

void Summary::rebase() {
  // Every line before a step moves by it, whatever kind of run it holds, and so do the
  // restarts and the earlier steps; the latest keep their stamps.
  const StepShift& shift = shares_.shift();
  earliest_ = shift.stamp(earliest_);
  latest_ = shift.stamp(latest_);
  if (shift.seconds() == 0) return;
  for (size_t k = 0; k < runs_.size(); k++) runs_.shift(k, shift.seconds());
  for (auto* list : {&unrated_, &misbooked_})
    for (int64_t& x : *list) x = shift.stamp(x);
  for (RestartAt& r : restart_lines_) r.stamp = shift.stamp(r.stamp);
  for (ClockStep& st : steps_) st.stamp = shift.stamp(st.stamp);
}

void Summary::rating_figures(Stats& s) const {
  // Selected in place: a sorted copy would add 4 bytes a run to the peak of a --follow
  // window, which holds its own runs beside this summary's.
  int64_t sum = 0;
  for (size_t k = 0; k < runs_.size(); k++) sum += runs_.rating(k);
  const size_t n = runs_.size();
  const double ps[] = {0.05, 0.5, 0.95};
  size_t ranks[8] = {0, n - 1};
  for (size_t j = 0; j < 3; j++) {
    const Ranks k = percentile_ranks(n, ps[j]);
    ranks[2 + 2 * j] = k.lo;
    ranks[3 + 2 * j] = k.hi;
  }
  int32_t at[8];
  order_statistics(
      n, [&](size_t i) { return runs_.rating(i); }, ranks, at);
  const auto rated = static_cast<int64_t>(n);
  s.min = at[0];
  s.max = at[1];
  double* const fig[] = {&s.p5, &s.median, &s.p95};
  for (size_t j = 0; j < 3; j++)
    *fig[j] = between(at[2 + 2 * j], at[3 + 2 * j], percentile_ranks(n, ps[j]).at);
  s.mean = exact_mean(sum, rated);
  double var = 0;
  for (size_t k = 0; k < runs_.size(); k++)
    var += (runs_.rating(k) - s.mean) * (runs_.rating(k) - s.mean);
  s.cv = s.mean != 0 ? std::sqrt(var / static_cast<double>(rated)) / std::fabs(s.mean) : 0;
}

Stats Summary::finish(bool with_rating_figures) {
  Stats s;
  s.rejected = rejected_;
  s.runs = lines_;
  s.unrated = static_cast<long>(unrated_.size());
  s.misbooked = static_cast<long>(misbooked_.size());
  s.restarts = restarts_;
  if (lines_ == 0) return s;
  if (!rebased_) rebase();
  rebased_ = true;
  s.restart_lines = restart_lines_;
  s.clock_steps = steps_;
  s.last_rating = classify(last_) == RunKind::kRated ? last_.rating : kUnrated;
  s.first_stamp = earliest_;
  s.last_stamp = latest_;
  s.span = latest_ - earliest_;
  const auto n = static_cast<double>(lines_);
  s.user = static_cast<double>(user_) / 1e6 / n;
  s.system = static_cast<double>(system_) / 1e6 / n;
  s.clock = static_cast<double>(clock_) / 1e9 / n;
  s.lines_per_minute = s.span > 0 ? n / (static_cast<double>(s.span) / 60.0) : 0;
  s.cpu_share = share_wall_ > 0
                    ? static_cast<double>(share_cpu_) / 1e9 / static_cast<double>(share_wall_)
                    : -1;

  runs_.sort();
  std::sort(unrated_.begin(), unrated_.end());
  std::sort(misbooked_.begin(), misbooked_.end());
  if (runs_.empty()) return s;
  s.rated = true;
  if (with_rating_figures) rating_figures(s);
  return s;
}

}  // namespace report
