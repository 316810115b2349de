// The run series and the share series.
#include "series.hpp"

#include <algorithm>

namespace report {

void Runs::push_back(const Run& r) {
  lines_.add(size(), r.line);
  runs_.push_back({});
  set_stamp(size() - 1, r.stamp);
  runs_.back().rating = r.rating;
}

void Runs::sort() {
  auto earlier = [](const Run& a, const Run& b) {
    return a.stamp < b.stamp || (a.stamp == b.stamp && a.line < b.line);
  };
  // Between skips the lines rise, so only stamps and the skips' edges decide.
  const auto& skips = lines_.skips();
  bool in_order = true;
  for (size_t i = 1, e = 0; i < size() && in_order; i++) {
    if (e + 1 < skips.size() && skips[e + 1].first == i) e++;
    const int64_t a = stamp(i - 1), b = stamp(i);
    in_order = a < b || (a == b && (skips[e].first != i || line(i - 1) < skips[e].second));
  }
  if (in_order) return;
  // Lines are unique, so this order is total and keeps runs of one stamp in line order
  // without the extra buffer a stable sort takes. Only a log out of stamp order pays for the
  // 24-byte copy.
  std::vector<Run> all;
  all.reserve(size());
  for (size_t i = 0; i < size(); i++) all.push_back((*this)[i]);
  std::sort(all.begin(), all.end(), earlier);
  std::deque<Packed>().swap(runs_);
  lines_.clear();
  for (const Run& r : all) push_back(r);
}

Continuity ShareSeries::add(const Record& r, int64_t stamp, long line, int64_t* step_seconds) {
  Continuity c = Continuity::kNormal;
  int32_t wall = 0;
  uint32_t cpu_us = kNoShare;
  if (samples_.empty()) {
    first_key_ = shift_.key(stamp);
  } else {
    int64_t step = 0;
    c = continuity(last_, last_stamp_, r, stamp, step);
    if (c == Continuity::kStep) {
      // The pair's wall time is unknown: it takes the CPU time's whole seconds, as the runs do,
      // and everything before moves by the step.
      shift_.step(step);
      if (step_seconds != nullptr) *step_seconds = step;
    }
    const int64_t gap = shift_.key(stamp) - last_key_;
    wall = static_cast<int32_t>(std::clamp<int64_t>(gap, INT32_MIN, INT32_MAX));
    const int64_t us = (r.units(Field::kClockAfter) - last_.units(Field::kClockAfter) + 500) / 1000;
    if (c == Continuity::kNormal && us < kNoShare) cpu_us = static_cast<uint32_t>(us);
  }
  lines_.add(samples_.size(), line);
  const auto system_us =
      static_cast<uint32_t>(std::clamp<int64_t>(r.span(Field::kSysBefore), 0, UINT32_MAX));
  if (wall >= 0 && static_cast<uint32_t>(wall) < kWallMask &&
      system_us < (1u << (32 - kWallBits))) {
    samples_.push_back({cpu_us, static_cast<uint32_t>(wall) | system_us << kWallBits});
  } else {
    wide_.push_back({samples_.size(), wall, system_us});
    samples_.push_back({cpu_us, kWide});
  }
  last_key_ = shift_.key(stamp);
  last_stamp_ = stamp;
  last_ = r;
  return c;
}

const ShareSeries::Wide& ShareSeries::wide(size_t i) const {
  return *std::lower_bound(wide_.begin(), wide_.end(), i,
                           [](const Wide& w, size_t v) { return w.index < v; });
}

int64_t ShareSeries::line(size_t i) const {
  return lines_.line(i);
}

size_t ShareSeries::index(int64_t line) const {
  return lines_.first_at(line, samples_.size());
}

}  // namespace report
