// What the per-run formats share. All numbers are printed in the C locale.
#include "rows.hpp"

#include "text.hpp"

namespace report {

const char* const kColumns[6] = {"sys_before", "sys_after",    "user_before",
                                 "user_after", "clock_before", "clock_after"};

// Consecutive lines mostly share their second, so the last stamp's text is kept.
const std::string& iso_time_cached(int64_t stamp) {
  static int64_t last = 0;
  static std::string text = iso_time(0);
  if (stamp != last) {
    last = stamp;
    text = iso_time(stamp);
  }
  return text;
}

void append_run_span(std::string& out, const Record& r, Field f) {
  const int64_t d = r.span(f), unit = unit_of(f).per_second;
  append_decimal(out, d / unit, d % unit, f);
}

GapText gap_text(const Row& row) {
  GapText g;
  const Record& r = row.rec;
  if (row.before != nullptr) {
    const Record& before_line = *row.before;
    // The difference of two 32-bit stamps as the nearer one, so a log crossing 2^32 counts on.
    const int32_t wall = static_cast<int32_t>(r.stamp - before_line.stamp);
    append_int(g.seconds, wall);
    const int64_t now = r.units(Field::kClockAfter), before = before_line.units(Field::kClockAfter);
    int64_t step = 0;
    if (wall > 0 && continuity(before_line, 0, r, wall, step) == Continuity::kNormal) {
      g.share = format_number("%.4f",
                              static_cast<double>(now - before) / 1e9 / static_cast<double>(wall));
    }
  }
  return g;
}

}  // namespace report
