// Formatting for people and for programs. All numbers are printed in the C locale.
#include "formats.hpp"

#include <algorithm>
#include <cstdio>

#include "escape.hpp"
#include "text.hpp"

namespace report {

namespace {

// Appends v in decimal; v >= 0.
void append_uint(std::string& out, uint64_t v) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so 24 bytes are enough; the
  // text is appended as a range and needs no terminator.
  char buf[24];
  char* p = buf + sizeof buf;
  // Digits come out lowest first, so they are stored backwards from the end: 305 stores 5, then 0,
  // then 3. The test stands at the bottom so that 0 still gives one digit.
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, buf + sizeof buf);
}

void append_int(std::string& out, int64_t v) {
  if (v < 0) {
    out += '-';
    // Negating after the cast to unsigned keeps the most negative value defined:
    // -9223372036854775808 has no positive int64_t, but the unsigned difference is
    // 9223372036854775808, the digits wanted here.
    append_uint(out, 0 - static_cast<uint64_t>(v));
  } else {
    append_uint(out, static_cast<uint64_t>(v));
  }
}

// A reading as decimal seconds with exactly 6 or 9 digits after the point. Readings are never
// negative (the parser sees to it), and a run's span is a difference of ordered readings.
void append_decimal(std::string& out, int64_t sec, int64_t frac, Field field) {
  // The cast relies on sec not being negative: -1 would print as a 20-digit number.
  append_uint(out, static_cast<uint64_t>(sec));
  out += '.';
  char digits[9];
  const int n = unit_of(field).digits;
  auto f = static_cast<uint64_t>(frac);
  // Filling a fixed number of places from the right keeps the zeros that lead the fraction: 1234
  // with six digits becomes 001234. A frac of more than n digits would lose its upper ones, so it
  // has to be below one second in the field's own unit.
  for (int k = n - 1; k >= 0; k--) {
    digits[k] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  out.append(digits, static_cast<size_t>(n));
}

// Consecutive lines mostly share their second, so the last stamp's text is kept.
const std::string& iso_time_cached(int64_t stamp) {
  // The two statics start as a matching pair, so a first call with stamp 0 is already right. The
  // reference returned shows new text once another stamp is asked for, so the row writers append
  // it at once instead of keeping it.
  static int64_t last = 0;
  static std::string text = iso_time(0);
  if (stamp != last) {
    last = stamp;
    text = iso_time(stamp);
  }
  return text;
}

// The run's span of one reading pair (before at field f), as decimal seconds.
void append_run_span(std::string& out, const Record& r, Field f) {
  // The span is one whole number in the field's unit, split here without floating point. At
  // 1000000 units per second, 1250000 gives 1 and 250000 and prints as 1.250000.
  const int64_t d = r.span(f), unit = unit_of(f).per_second;
  append_decimal(out, d / unit, d % unit, f);
}

// The wall-clock seconds since the line before and the CPU share over them, as text; "" where
// there is none: no line before, or for the share, no wall time passed, the clock was set
// back or a new process started its CPU clock again.
struct GapText {
  // The two are filled separately: a line that follows another has its seconds even when no share
  // can be given.
  std::string seconds, share;
};

// Both reads and advances gap, so it must run exactly once for each row, in the order of the
// lines; a second call for the same record would measure the record against itself.
GapText gap_text(RowGap& gap, const Record& r) {
  GapText g;
  if (gap.have) {
    // The difference of two 32-bit stamps as the nearer one, so a log crossing 2^32 counts on.
    const int32_t wall = static_cast<int32_t>(r.stamp - gap.last.stamp);
    // Written even when zero or negative, so a clock that was set back shows in the row. Stamps of
    // 4294967290 and then 4 give 10.
    append_int(g.seconds, wall);
    // The share covers the time from the end of the previous run to the end of this one, so it
    // counts this run and whatever CPU time the process used between the two. From 5 s to 35 s of
    // CPU clock over 60 s of wall time gives 0.5000.
    const int64_t now = r.units(Field::kClockAfter), start = r.units(Field::kClockBefore),
                  before = gap.last.units(Field::kClockAfter);
    // The start of the run is compared, not its end, because a new process may already have passed
    // the old reading by then: with 5 s before, a start at 1 s and an end at 6 s, the end alone
    // would pass and mix two processes.
    if (wall > 0 && start >= before) {
      g.share = format_number("%.4f",
                              static_cast<double>(now - before) / 1e9 / static_cast<double>(wall));
    }
  }
  // Done last, since the figures above still need the previous record.
  gap.have = true;
  gap.last = r;
  return g;
}

// The order has to match both index_of(), by which the JSON rows look up a name, and kAllFields,
// whose order the CSV rows follow under this header.
const char* const kColumns[] = {"sys_before", "sys_after",    "user_before",
                                "user_after", "clock_before", "clock_after"};

// Every figure of one input, as the text summary prints it; "" where there is none to give.
// The JSON summary takes the same strings, so the two always agree.
struct Figures {
  // The JSON summary writes runs, unrated, misbooked, rejected and restarts with no fallback to
  // null, so figures() has to fill these even for an input without runs.
  std::string runs, unrated, misbooked, rejected, first, last, span, lines_per_minute;
  std::string min, p5, median, mean, p95, max, cv;
  std::string user, system, clock, cpu_share, restarts, slowdowns, starvations;
  std::string level_first, level_last, clock_steps;
};

Figures figures(const Stats& s) {
  Figures f;
  f.runs = std::to_string(s.runs);
  f.unrated = std::to_string(s.unrated);
  f.misbooked = std::to_string(s.misbooked);
  f.rejected = std::to_string(s.rejected);
  f.restarts = std::to_string(s.restarts);
  f.clock_steps = std::to_string(s.clock_steps.size());
  f.starvations = std::to_string(s.starvations.size());
  // The counts above hold for an input without runs as well; what follows would be made from
  // values that have no meaning there, so it stays empty and shows as "-" or null.
  if (s.runs == 0) return f;
  f.first = std::to_string(s.first_stamp);
  f.last = std::to_string(s.last_stamp);
  f.span = std::to_string(s.span);
  // A span of 0, as when all runs carry one stamp, gives no rate.
  if (s.span > 0) f.lines_per_minute = format_number("%.2f", s.lines_per_minute);
  // The count of slowdowns depends on ratings too, so without them it is left empty, not 0, while
  // the count of starvations above is given either way.
  if (s.rated) {
    f.min = format_number("%.0f", s.min);
    f.p5 = format_number("%.1f", s.p5);
    f.median = format_number("%.1f", s.median);
    f.mean = format_number("%.1f", s.mean);
    f.p95 = format_number("%.1f", s.p95);
    f.max = format_number("%.0f", s.max);
    f.cv = format_number("%.4f", s.cv);
    f.slowdowns = std::to_string(s.slowdowns.events.size());
    f.level_first = format_number("%.0f", s.slowdowns.level_first);
    f.level_last = format_number("%.0f", s.slowdowns.level_last);
  }
  f.user = format_number("%.6f", s.user);
  f.system = format_number("%.6f", s.system);
  f.clock = format_number("%.9f", s.clock);
  // A negative share stands for none; 0 is a real figure and prints as 0.0000.
  if (s.cpu_share >= 0) f.cpu_share = format_number("%.4f", s.cpu_share);
  return f;
}

// This and the three helpers below fix the digits of an event's figures in one place, for the text
// and the JSON summary alike.
std::string slowdown_level(double v) {
  return format_number("%.0f", v);
}
std::string slowdown_ratio(double v) {
  return format_number("%.3f", v);
}
std::string starvation_share(double v) {
  return format_number("%.4f", v);
}
std::string slowdown_significance(double v) {
  return format_number("%.1f", v);
}

// A slowdown's evidence as the text summary prints it; "" where there is none.
struct EvidenceText {
  std::string cause, cpu_share, baseline_cpu_share, system_share, baseline_system_share;
  std::string lines_per_minute, baseline_lines_per_minute;
};

EvidenceText evidence_text(const Evidence& e) {
  // Negative evidence means there was nothing to measure, so it turns into an empty string; 0 is
  // printed.
  auto of = [](const char* fmt, double v) {
    return v >= 0 ? format_number(fmt, v) : std::string();
  };
  // cause_name() can return null, and building a std::string from a null pointer is undefined,
  // hence the test before its use.
  const char* cause = cause_name(e.cause);
  // The values are matched to the members by position alone. All are strings, so a changed order
  // in the struct would still compile and put figures under the wrong names.
  return {cause != nullptr ? cause : "",          of("%.4f", e.cpu_share),
          of("%.4f", e.baseline_cpu_share),       of("%.4f", e.system_share),
          of("%.4f", e.baseline_system_share),    of("%.2f", e.lines_per_minute),
          of("%.2f", e.baseline_lines_per_minute)};
}

const char* cause_words(Cause c) {
  switch (c) {
    case Cause::kCore:
      return "the core delivered less for each CPU second";
    case Cause::kStarved:
      return "the process also got less CPU";
    case Cause::kKernel:
      return "the kernel took a larger share of the runs' CPU time";
    // The unknown cause shares the sentence after the switch, which also answers for a value
    // outside the enumeration. Without a default label, a compiler that checks switches can report
    // a cause added later.
    case Cause::kUnknown:
      break;
  }
  return "no lines around it to compare with";
}

}  // namespace

// The columns must stay in the order in which append_csv_row() writes them, since nothing else
// ties a value to its name.
std::string csv_header() {
  std::string h = "input,line,stamp,time";
  // The parentheses make the comma go in first and the name after it, both onto h.
  for (const char* c : kColumns) (h += ',') += c;
  return h + ",user,system,clock,rating,gap_seconds,gap_cpu_share\r\n";
}

// Adds to row without clearing it. The stamp and time columns come from the stamp argument,
// whereas the gap is worked out from r.stamp, so a caller that passes a shifted stamp does not
// alter the gap.
void append_csv_row(std::string& row, const std::string& input, long line, const Record& r,
                    int64_t stamp, RowGap& gap) {
  row += csv_field(input);
  row += ',';
  append_uint(row, static_cast<uint64_t>(line));
  row += ',';
  append_int(row, stamp);
  row += ',';
  row += iso_time_cached(stamp);
  for (const Field f : kAllFields) {
    row += ',';
    append_decimal(row, r[f].sec, r[f].frac, f);
  }
  // The spans go user, system, clock, as the header names them, although the readings before them
  // start with system. Each span is asked for by the field of its first reading.
  for (const Field f : {Field::kUserBefore, Field::kSysBefore, Field::kClockBefore}) {
    row += ',';
    append_run_span(row, r, f);
  }
  row += ',';
  append_int(row, r.rating);
  const GapText g = gap_text(gap, r);
  row += ',';
  // An absent figure leaves its field empty but keeps its comma, so the number of columns holds: a
  // first line with a rating of 5000 ends in "5000,,".
  row += g.seconds;
  row += ',';
  row += g.share;
  row += "\r\n";
}

// Gives the same figures as the CSV row through the same helpers, as one object on one line. It
// advances gap as well, so a line should go through just one of the two writers for a given gap.
void append_json_row(std::string& row, const std::string& input, long line, const Record& r,
                     int64_t stamp, RowGap& gap) {
  row += "{\"input\":";
  row += json_string(input);
  row += ",\"line\":";
  append_uint(row, static_cast<uint64_t>(line));
  row += ",\"stamp\":";
  append_int(row, stamp);
  row += ",\"time\":\"";
  row += iso_time_cached(stamp);
  row += '"';
  for (const Field f : kAllFields) {
    row += ",\"";
    // The name is looked up by the field itself, so each value keeps its right name here even if
    // kAllFields were put in another order.
    row += kColumns[index_of(f)];
    row += "\":";
    // The digits are written straight from the integers, so a long clock reading keeps all nine
    // decimals, which a double might round.
    append_decimal(row, r[f].sec, r[f].frac, f);
  }
  row += ",\"user\":";
  append_run_span(row, r, Field::kUserBefore);
  row += ",\"system\":";
  append_run_span(row, r, Field::kSysBefore);
  row += ",\"clock\":";
  append_run_span(row, r, Field::kClockBefore);
  row += ",\"rating\":";
  append_int(row, r.rating);
  const GapText g = gap_text(gap, r);
  row += ",\"gap_seconds\":";
  // An empty string here would leave a member without a value and make the line invalid JSON; null
  // also keeps the set of members the same in each row.
  row += g.seconds.empty() ? "null" : g.seconds;
  row += ",\"gap_cpu_share\":";
  row += g.share.empty() ? "null" : g.share;
  row += "}\n";
}

// Builds a table with one column per input, then lists the events below it. names and stats must
// have the same length and order, since both are indexed by the same number and the column widths
// are sized from names.
std::string summary_text(const std::vector<std::string>& names, const std::vector<Stats>& stats,
                         const SlowdownRule& rule, const StarvationRule& starving) {
  std::vector<Figures> fig;
  for (const Stats& s : stats) fig.push_back(figures(s));
  std::vector<std::vector<std::string>> rows;
  // The pointer to member picks one figure, which is then read from each input in turn; the "-"
  // keeps a cell in place so that later inputs stay in their own columns.
  auto row = [&](const std::string& label, std::string Figures::*field) {
    std::vector<std::string> r{label};
    for (const Figures& f : fig) r.push_back((f.*field).empty() ? "-" : f.*field);
    rows.push_back(r);
  };
  // Stamps are taken from Stats directly because the cell needs the number twice, as a date and as
  // it stands. With no runs there is no stamp to show, hence the test on the count.
  auto stamp_row = [&](const std::string& label, int64_t Stats::*field) {
    std::vector<std::string> r{label};
    for (const Stats& s : stats)
      r.push_back(s.runs > 0 ? iso_time(s.*field) + " (" + std::to_string(s.*field) + ")" : "-");
    rows.push_back(r);
  };
  rows.push_back({"input"});
  for (const std::string& n : names) rows.back().push_back(text_name(n));
  row("runs", &Figures::runs);
  row("unrated runs", &Figures::unrated);
  row("misbooked runs", &Figures::misbooked);
  row("rejected lines", &Figures::rejected);
  stamp_row("first", &Stats::first_stamp);
  stamp_row("last", &Stats::last_stamp);
  row("span (s)", &Figures::span);
  row("lines per minute", &Figures::lines_per_minute);
  row("rating min (kflops)", &Figures::min);
  row("rating p5", &Figures::p5);
  row("rating median", &Figures::median);
  row("rating mean", &Figures::mean);
  row("rating p95", &Figures::p95);
  row("rating max", &Figures::max);
  row("rating cv", &Figures::cv);
  row("user s/run", &Figures::user);
  row("system s/run", &Figures::system);
  row("cpu clock s/run", &Figures::clock);
  row("cpu share", &Figures::cpu_share);
  row("restarts", &Figures::restarts);
  row("clock steps", &Figures::clock_steps);
  row("level first tenth (kflops)", &Figures::level_first);
  row("level last tenth (kflops)", &Figures::level_last);
  // The buffer serves two labels in turn, which works because row() copies the text into a string.
  // snprintf cuts a longer label instead of overrunning.
  char label[120];
  // With a fixed baseline the drop is measured from that level, so the label names it: a min_drop
  // of 0.1, a baseline of 5000 and 300 seconds give "slowdowns (>=10% below 5000 kflops for
  // >=300s)".
  if (rule.baseline > 0)
    std::snprintf(label, sizeof label, "slowdowns (>=%g%% below %.0f kflops for >=%gs)",
                  rule.min_drop * 100, rule.baseline, rule.min_seconds);
  else
    std::snprintf(label, sizeof label, "slowdowns (>=%g%% for >=%gs)", rule.min_drop * 100,
                  rule.min_seconds);
  row(label, &Figures::slowdowns);
  std::snprintf(label, sizeof label, "starvations (<%g x share for >=%gs)", starving.min_share,
                starving.min_seconds);
  row(label, &Figures::starvations);

  // One width for the labels and one for each input; they need all rows complete, so nothing is
  // printed before this point.
  std::vector<size_t> width(names.size() + 1, 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); c++) width[c] = std::max(width[c], r[c].size());
  std::string out;
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); c++) {
      out += r[c];
      // The padding fills the cell to its column's width plus two spaces: a 4-character cell in a
      // column of 12 gets 10. The last column gets none, so lines carry no trailing spaces.
      if (c + 1 < r.size()) out.append(width[c] - r[c].size() + 2, ' ');
    }
    out += '\n';
  }
  for (size_t k = 0; k < stats.size(); k++) {
    // Pointers are sorted, not copies, because the address of an event is used below to find its
    // place in the original list.
    std::vector<const Slowdown*> worst;
    for (const Slowdown& d : stats[k].slowdowns.events) worst.push_back(&d);
    // The lowest ratio, the deepest drop, comes first; a stable sort leaves equal ratios in their
    // original order.
    std::stable_sort(worst.begin(), worst.end(),
                     [](const Slowdown* a, const Slowdown* b) { return a->ratio < b->ratio; });
    for (size_t j = 0; j < worst.size() && j < kListedSlowdowns; j++) {
      const Slowdown& d = *worst[j];
      // The list is sorted by depth, so the slowdown still going on is recognised by being the
      // last element of events, wherever it stands here.
      out += "slowdown in " + text_name(names[k]) + ": lines " + std::to_string(d.first_line) +
             "-" + std::to_string(d.last_line) + ", " + iso_time(d.start_stamp) + " to " +
             iso_time(d.end_stamp) + " (" + std::to_string(d.seconds()) + " s), level " +
             slowdown_level(d.level) + ", baseline " + slowdown_level(d.baseline) + ", ratio " +
             slowdown_ratio(d.ratio) + ", significance " + slowdown_significance(d.significance) +
             " sd" +
             (stats[k].slowdowns.active && &d == &stats[k].slowdowns.events.back()
                  ? ", still slow at the end"
                  : "") +
             "\n";
      // Evidence is stored in the order of events, not of the sorted list, so the original index
      // is recovered from the address. The evidence may be shorter than the events; a slowdown
      // beyond its end is printed without the cause line.
      const size_t at = static_cast<size_t>(&d - stats[k].slowdowns.events.data());
      if (at < stats[k].evidence.size()) {
        const Evidence& e = stats[k].evidence[at];
        const EvidenceText t = evidence_text(e);
        auto v = [](const std::string& x) { return x.empty() ? std::string("-") : x; };
        out += "  cause " + (t.cause.empty() ? std::string("unknown") : t.cause) + ": " +
               cause_words(e.cause) + "; cpu share " + v(t.cpu_share) + ", baseline " +
               v(t.baseline_cpu_share) + "; system share " + v(t.system_share) + ", baseline " +
               v(t.baseline_system_share) + "; lines per minute " + v(t.lines_per_minute) +
               ", baseline " + v(t.baseline_lines_per_minute) + "\n";
      }
    }
    // The remainder is counted so a shortened list is not taken for the whole: with a limit of 10,
    // 12 slowdowns end in "and 2 more".
    if (worst.size() > kListedSlowdowns)
      out += "and " + std::to_string(worst.size() - kListedSlowdowns) + " more in " +
             text_name(names[k]) + "\n";
  }
  // A second pass over the inputs, so the slowdowns of all inputs come before the first
  // starvation.
  for (size_t k = 0; k < stats.size(); k++) {
    std::vector<const Starvation*> worst;
    for (const Starvation& d : stats[k].starvations) worst.push_back(&d);
    // Ordered by what was left of each one's own baseline, not by the bare share: 0.30 against
    // 0.90 is a third and comes before 0.20 against 0.40, a half.
    std::stable_sort(worst.begin(), worst.end(), [](const Starvation* a, const Starvation* b) {
      return a->cpu_share / a->baseline < b->cpu_share / b->baseline;
    });
    for (size_t j = 0; j < worst.size() && j < kListedStarvations; j++) {
      const Starvation& d = *worst[j];
      out += "starvation in " + text_name(names[k]) + ": lines " + std::to_string(d.first_line) +
             "-" + std::to_string(d.last_line) + ", " + iso_time(d.start_stamp) + " to " +
             iso_time(d.end_stamp) + " (" + std::to_string(d.seconds) + " s), cpu share " +
             starvation_share(d.cpu_share) + ", baseline " + starvation_share(d.baseline) +
             (stats[k].starvation_active && &d == &stats[k].starvations.back()
                  ? ", still starved at the end"
                  : "") +
             "\n";
    }
    if (worst.size() > kListedStarvations)
      out += "and " + std::to_string(worst.size() - kListedStarvations) + " more starvations in " +
             text_name(names[k]) + "\n";
  }
  // Where the timeline was re-based, and where a new process began.
  for (size_t k = 0; k < stats.size(); k++) {
    // Steps and restarts are listed in stored order, not by size, so a shortened list shows the
    // first ones. Both use the limit set for slowdowns.
    const auto& steps = stats[k].clock_steps;
    for (size_t j = 0; j < steps.size() && j < kListedSlowdowns; j++)
      out += "clock step in " + text_name(names[k]) + ": line " + std::to_string(steps[j].line) +
             ", " + iso_time(steps[j].stamp) + " (" + std::to_string(steps[j].stamp) + "), " +
             (steps[j].seconds > 0 ? "+" : "") + std::to_string(steps[j].seconds) +
             " s; the runs before it moved by as much\n";
    if (steps.size() > kListedSlowdowns)
      out += "and " + std::to_string(steps.size() - kListedSlowdowns) + " more clock steps in " +
             text_name(names[k]) + "\n";
    const auto& restarts = stats[k].restart_lines;
    for (size_t j = 0; j < restarts.size() && j < kListedSlowdowns; j++)
      out += "restart in " + text_name(names[k]) + ": line " + std::to_string(restarts[j].line) +
             ", " + iso_time(restarts[j].stamp) + " (" + std::to_string(restarts[j].stamp) + ")\n";
    if (restarts.size() > kListedSlowdowns)
      out += "and " + std::to_string(restarts.size() - kListedSlowdowns) + " more restarts in " +
             text_name(names[k]) + "\n";
  }
  return out;
}

// Writes one input as one object on one line. Its event lists are complete and in stored order,
// whereas the text summary sorts slowdowns and starvations and cuts long lists.
std::string summary_json(const std::string& name, const Stats& s) {
  const Figures f = figures(s);
  auto v = [](const std::string& x) { return x.empty() ? std::string("null") : x; };
  std::string o = "{\"input\":" + json_string(name) + ",\"runs\":" + f.runs +
                  ",\"unrated\":" + f.unrated + ",\"misbooked\":" + f.misbooked +
                  ",\"rejected\":" + f.rejected + ",\"first_stamp\":" + v(f.first) +
                  ",\"last_stamp\":" + v(f.last) + ",\"span_seconds\":" + v(f.span) +
                  ",\"lines_per_minute\":" + v(f.lines_per_minute) + ",\"rating\":";
  // The seven rating figures are filled together or not at all, so one test covers them and the
  // whole member becomes null, not an object full of nulls.
  if (s.rated) {
    o += "{\"min\":" + f.min + ",\"p5\":" + f.p5 + ",\"median\":" + f.median +
         ",\"mean\":" + f.mean + ",\"p95\":" + f.p95 + ",\"max\":" + f.max + ",\"cv\":" + f.cv +
         "}";
  } else {
    o += "null";
  }
  o += ",\"user_seconds_per_run\":" + v(f.user) + ",\"system_seconds_per_run\":" + v(f.system) +
       ",\"clock_seconds_per_run\":" + v(f.clock) + ",\"cpu_share\":" + v(f.cpu_share) +
       ",\"restarts\":" + f.restarts + ",\"level_first\":" + v(f.level_first) +
       ",\"level_last\":" + v(f.level_last) +
       ",\"slowdown_active\":" + (s.slowdowns.active ? "true" : "false") +
       ",\"starvation_active\":" + (s.starvation_active ? "true" : "false") + ",\"slowdowns\":[";
  for (size_t k = 0; k < s.slowdowns.events.size(); k++) {
    const Slowdown& d = s.slowdowns.events[k];
    if (k > 0) o += ',';
    o += "{\"start_stamp\":" + std::to_string(d.start_stamp) +
         ",\"end_stamp\":" + std::to_string(d.end_stamp) +
         ",\"first_line\":" + std::to_string(d.first_line) +
         ",\"last_line\":" + std::to_string(d.last_line) +
         ",\"level_kflops\":" + slowdown_level(d.level) +
         ",\"baseline_kflops\":" + slowdown_level(d.baseline) +
         ",\"ratio\":" + slowdown_ratio(d.ratio) + ",\"seconds\":" + std::to_string(d.seconds()) +
         ",\"significance\":" + slowdown_significance(d.significance);
    // A slowdown without stored evidence gets an empty EvidenceText, so its members are still
    // written, each as null.
    const EvidenceText t = k < s.evidence.size() ? evidence_text(s.evidence[k]) : EvidenceText{};
    // The quotes are added only around a real cause, so that null stays a JSON null and not a
    // string. The name goes in unescaped and therefore must hold no quote or backslash.
    o += ",\"cause\":" + (t.cause.empty() ? std::string("null") : "\"" + t.cause + "\"") +
         ",\"cpu_share\":" + v(t.cpu_share) + ",\"baseline_cpu_share\":" + v(t.baseline_cpu_share) +
         ",\"system_share\":" + v(t.system_share) +
         ",\"baseline_system_share\":" + v(t.baseline_system_share) +
         ",\"lines_per_minute\":" + v(t.lines_per_minute) +
         ",\"baseline_lines_per_minute\":" + v(t.baseline_lines_per_minute) + "}";
  }
  o += "],\"clock_steps\":[";
  for (size_t k = 0; k < s.clock_steps.size(); k++) {
    const ClockStep& c = s.clock_steps[k];
    if (k > 0) o += ',';
    o += "{\"line\":" + std::to_string(c.line) + ",\"stamp\":" + std::to_string(c.stamp) +
         ",\"seconds\":" + std::to_string(c.seconds) + "}";
  }
  o += "],\"restart_lines\":[";
  for (size_t k = 0; k < s.restart_lines.size(); k++) {
    if (k > 0) o += ',';
    // Just the line numbers go out here; the stamp of each restart appears in the text summary.
    o += std::to_string(s.restart_lines[k].line);
  }
  o += "],\"starvations\":[";
  for (size_t k = 0; k < s.starvations.size(); k++) {
    const Starvation& d = s.starvations[k];
    if (k > 0) o += ',';
    o += "{\"start_stamp\":" + std::to_string(d.start_stamp) +
         ",\"end_stamp\":" + std::to_string(d.end_stamp) +
         ",\"first_line\":" + std::to_string(d.first_line) +
         ",\"last_line\":" + std::to_string(d.last_line) +
         ",\"seconds\":" + std::to_string(d.seconds) +
         ",\"cpu_share\":" + starvation_share(d.cpu_share) +
         ",\"baseline_cpu_share\":" + starvation_share(d.baseline) + "}";
  }
  // Closes the last list and the object; the newline lets the summaries of several inputs follow
  // each other one per line.
  return o + "]}\n";
}

}  // namespace report
