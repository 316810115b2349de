// An input's figures as the text and JSON summaries write them, digits and all.
#include "summary_figures.hpp"

#include "text.hpp"

namespace report {

// The strings start empty, which means no figure, and are filled as far as the data goes. The
// counts come before the early return, so an input without runs still shows its rejected lines.
Figures figures(const Stats& s) {
  Figures f;
  f.runs = std::to_string(s.runs);
  f.unrated = std::to_string(s.unrated);
  f.misbooked = std::to_string(s.misbooked);
  f.rejected = std::to_string(s.rejected);
  f.restarts = std::to_string(s.restarts);
  f.clock_steps = std::to_string(s.clock_steps.size());
  if (s.runs == 0) return f;
  f.first = std::to_string(s.first_stamp);
  f.last = std::to_string(s.last_stamp);
  f.span = std::to_string(s.span);
  // Runs that all share one second have a span of 0 and so no rate.
  if (s.span > 0) f.lines_per_minute = format_number("%.2f", s.lines_per_minute);
  if (s.rated) {
    f.min = format_number("%.0f", s.min);
    f.p5 = format_number("%.1f", s.p5);
    f.median = format_number("%.1f", s.median);
    f.mean = format_number("%.1f", s.mean);
    f.p95 = format_number("%.1f", s.p95);
    f.max = format_number("%.0f", s.max);
    f.cv = format_number("%.4f", s.cv);
    f.level_first = format_number("%.0f", s.slowdowns.level_first);
    f.level_last = format_number("%.0f", s.slowdowns.level_last);
  }
  // Outside the rated block, since unrated runs have times too.
  f.user = format_number("%.6f", s.user);
  f.system = format_number("%.6f", s.system);
  f.clock = format_number("%.9f", s.clock);
  // Negative means none; a share of 0 is printed as 0.0000.
  if (s.cpu_share >= 0) f.cpu_share = format_number("%.4f", s.cpu_share);
  return f;
}

std::string slowdown_ratio(double v) {
  return format_number("%.3f", v);
}

}  // namespace report
