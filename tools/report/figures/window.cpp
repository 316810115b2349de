// The --follow window: the runs and shares of the last window of stamps, and what it has found.
#include "window.hpp"

#include <algorithm>

#include "events.hpp"

namespace report {

void FollowWindow::push(const Record& r, long line) {
  const int64_t raw = runs_.empty() ? r.stamp : unwrap(newest_, r.stamp);
  int64_t stamp = raw;
  const uint64_t at = front_ + runs_.size();
  if (!runs_.empty()) {
    int64_t step = 0;
    switch (continuity(last_, newest_, r, raw, step)) {
      case Continuity::kRestart:
        if (raw < newest_) {
          // another clock: nothing before is within the window
          runs_.clear();
          wide_.clear();
          steps_.clear();
          lines_.clear();
          resets_++;
          held_ = {};
          moved_ = INT64_MIN / 2;
        }
        break;
      case Continuity::kStep:
        // As the summary does: the runs before the step move by it, and so do the stamps held
        // as keys (the front's, the last move's, the held slowdown's).
        steps_.emplace_back(at, step);
        shift_.step(step);
        break;
      case Continuity::kNormal:
        break;
    }
  }
  const int64_t clock = r.units(Field::kClockAfter);
  Packed p{r.rating, kWide, 0, 0, 0, 0};
  const int64_t delta = runs_.empty() ? 0 : clock - last_.units(Field::kClockAfter);
  const uint32_t stamp_step = runs_.empty() ? 0 : r.stamp - last_.stamp;
  const int64_t span = r.span(Field::kClockBefore), system = r.span(Field::kSysBefore);
  const int64_t rest = span / 1000 - system - r.span(Field::kUserBefore);
  if (delta >= 0 && delta < kWide && stamp_step <= UINT8_MAX && span >= 0 && span <= UINT32_MAX &&
      system >= 0 && system <= UINT16_MAX && rest >= INT8_MIN && rest <= INT8_MAX) {
    p.clock_ns = static_cast<uint32_t>(delta);
    p.span_ns = static_cast<uint32_t>(span);
    p.system_us = static_cast<uint16_t>(system);
    p.rest_us = static_cast<int8_t>(rest);
    p.stamp_step = static_cast<uint8_t>(stamp_step);
  } else {
    wide_.emplace_back(at, r);
  }
  if (runs_.empty()) {
    front_ = at;
    front_raw_ = raw;
    front_shift_ = shift_;
    clock_ = clock;
  }
  if (lines_.empty() ||
      lines_.back().second + static_cast<int64_t>(at - lines_.back().first) != line)
    lines_.emplace_back(at, line);
  runs_.push_back(p);
  newest_ = stamp;
  last_ = r;
  // A run stays while its stamp is less than `seconds` older than the newest.
  while (static_cast<double>(newest_ - front_stamp()) >= seconds_) pop_front();
}

void FollowWindow::pop_front() {
  runs_.pop_front();
  front_++;
  while (!wide_.empty() && wide_.front().first < front_) wide_.pop_front();
  while (lines_.size() > 1 && lines_[1].first <= front_) lines_.pop_front();
  if (runs_.empty()) {
    steps_.clear();
    lines_.clear();
    return;
  }
  const Packed& p = runs_.front();
  const bool wide = p.clock_ns == kWide;
  const uint32_t written =
      wide ? wide_.front().second.stamp : static_cast<uint32_t>(front_raw_) + p.stamp_step;
  const int64_t raw = unwrap(front_raw_, written);
  if (!steps_.empty() && steps_.front().first == front_) {
    front_shift_.step(steps_.front().second);  // the new front is the first after the step
    steps_.pop_front();
  }
  front_raw_ = raw;
  clock_ = wide ? wide_.front().second.units(Field::kClockAfter) : clock_ + p.clock_ns;
}

Record FollowWindow::record(const Packed& p, uint32_t stamp, int64_t clock_after) const {
  auto reading = [](int64_t units, Field f) {
    const int64_t per = unit_of(f).per_second;
    return Reading{units / per, units % per};
  };
  Record r{};
  r.stamp = stamp;
  r.rating = p.rating;
  const int64_t user = static_cast<int64_t>(p.span_ns) / 1000 - p.system_us - p.rest_us;
  r[Field::kSysAfter] = reading(p.system_us, Field::kSysAfter);
  r[Field::kUserAfter] = reading(user, Field::kUserAfter);
  r[Field::kClockAfter] = reading(clock_after, Field::kClockAfter);
  r[Field::kClockBefore] = reading(clock_after - p.span_ns, Field::kClockBefore);
  return r;
}

Stats FollowWindow::figures(const SlowdownRule& rule, const StarvationRule& starving) {
  moved_ = shift_.key(newest_);
  return figures(rule, starving, held_);
}

Stats FollowWindow::peek(const SlowdownRule& rule, const StarvationRule& starving) const {
  Held held = held_;
  return figures(rule, starving, held);
}

Slowdowns FollowWindow::move(const SlowdownRule& rule, const StarvationRule& starving) {
  moved_ = shift_.key(newest_);
  Summary sum = summary();
  Stats s = sum.finish(false);  // of its figures only the slowdowns are kept
  // Measured by the rule alone, as figures() would with nothing held; held_ stays as it would
  // with no slowdown found.
  if (!held_.holding && !held_.baseline && no_candidate(sum.runs(), rule)) return {};
  return figures(rule, starving, held_, sum, std::move(s)).slowdowns;
}

Summary FollowWindow::summary() const {
  // Stamps stay the stream's own across the 32-bit wrap, however far the window has slid.
  Summary sum(front_raw_);
  {
    int64_t clock = clock_;
    auto stamp = static_cast<uint32_t>(front_raw_);
    size_t w = 0, l = 0;
    for (size_t k = 0; k < runs_.size(); k++) {
      const uint64_t at = front_ + k;
      const Packed& p = runs_[k];
      if (l + 1 < lines_.size() && lines_[l + 1].first == at) l++;
      const long line =
          static_cast<long>(lines_[l].second + static_cast<int64_t>(at - lines_[l].first));
      if (p.clock_ns == kWide) {
        const Record& r = wide_[w++].second;
        clock = r.units(Field::kClockAfter);
        stamp = r.stamp;
        sum.add(r, line);
      } else {
        if (k > 0) {
          clock += p.clock_ns;
          stamp += p.stamp_step;
        }
        sum.add(record(p, stamp, clock), line);
      }
    }
  }
  return sum;
}

Stats FollowWindow::figures(const SlowdownRule& rule, const StarvationRule& starving,
                            Held& held) const {
  Summary sum = summary();
  Stats s = sum.finish();
  return figures(rule, starving, held, sum, std::move(s));
}

Stats FollowWindow::figures(const SlowdownRule& rule, const StarvationRule& starving, Held& held,
                            const Summary& sum, Stats s) const {
  // The baseline a slowdown began with stays while it is on and while the window still holds
  // any of it: measured against its own level, a window that is mostly that slowdown would
  // take the slow level for the normal one.
  Slowdown& h = held.slowdown;
  h.start_stamp = shift_.stamp(h.start_stamp);
  h.end_stamp = shift_.stamp(h.end_stamp);
  if (held.baseline && !held.holding && (runs_.empty() || h.end_stamp < front_stamp()))
    held.baseline = false;
  SlowdownRule measured = rule;
  if (held.baseline && rule.baseline == 0) measured.baseline = h.baseline;
  std::vector<int64_t> restarts;
  for (const RestartAt& r : s.restart_lines) restarts.push_back(r.line);
  s.slowdowns = find_slowdowns(sum.runs(), measured, restarts);
  const Slowdowns& d = s.slowdowns;
  if (held.holding && d.active) {
    // Still on: the event is the one that began before, however far the window has slid.
    Slowdown& now = s.slowdowns.events.back();
    if (now.start_stamp > h.start_stamp) {
      now.start_stamp = h.start_stamp;
      now.first_line = h.first_line;
    }
    h = now;
  } else if (held.holding) {
    held.holding = false;  // over; the held one keeps its baseline and its end
    if (!d.events.empty()) h.end_stamp = std::max(h.end_stamp, d.events.back().end_stamp);
  } else if (d.active) {
    held.holding = held.baseline = true;
    h = d.events.back();
  }
  h.start_stamp = shift_.key(h.start_stamp);
  h.end_stamp = shift_.key(h.end_stamp);
  add_evidence(s, sum.shares(), rule, starving);
  return s;
}

void FollowFigures::push(const Record& r, long line) {
  window_.push(r, line);
  if (window_.due())
    counted_.count(window_.move(rule_, starving_), window_.resets(), window_.shift());
}

Stats FollowFigures::figures(long& slowdowns) {
  Stats s = window_.peek(rule_, starving_);
  Totals now = counted_;
  now.count(s.slowdowns, window_.resets(), window_.shift());
  // A slowdown seen only between two moves may not be seen at the next; counted once, it
  // stays counted.
  shown_ = std::max(shown_, now.slowdowns);
  slowdowns = shown_;
  return s;
}

}  // namespace report
