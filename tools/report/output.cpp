// Formatting for people and for programs. All numbers are printed in the C locale.
#include "output.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <ctime>

namespace report {

namespace {

// Appends v in decimal; v >= 0.
void append_uint(std::string& out, uint64_t v) {
  // A 64-bit value has at most 20 digits, so 24 bytes hold any v. The digits are written from the
  // end of the buffer backwards, as the remainder yields the lowest one first.
  char buf[24];
  char* p = buf + sizeof buf;
  // The test comes after the first digit, so that zero prints as "0" and not as nothing.
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, buf + sizeof buf);
}

// A reading as decimal seconds with exactly 6 or 9 digits after the point. Readings are never
// negative (the parser sees to it), and a run's span is a difference of ordered readings.
void append_decimal(std::string& out, int64_t sec, int64_t frac, int field) {
  append_uint(out, static_cast<uint64_t>(sec));
  out += '.';
  char digits[9];
  // Fields 0 to 3 are the system and user readings and take 6 digits; 4 and 5 are the clock
  // readings and take 9.
  const int n = field < 4 ? 6 : 9;
  uint64_t f = static_cast<uint64_t>(frac);
  // Every position is filled, so leading zeros survive: a fraction of 1234 in a 6-digit field
  // gives "001234". Digits beyond n would be dropped, so frac must stay under one second's worth
  // of units.
  for (int k = n - 1; k >= 0; k--) {
    digits[k] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  out.append(digits, n);
}

std::string decimal(int64_t sec, int64_t frac, int field) {
  std::string s;
  append_decimal(s, sec, frac, field);
  return s;
}

// Consecutive lines mostly share their second, so the last stamp's text is kept.
const std::string& iso_time_cached(uint32_t stamp) {
  // The two statics start as a matching pair, so a stamp of 0 is right even on the first call. The
  // returned reference is to this shared text, which the next call with a different stamp
  // overwrites.
  static uint32_t last = 0;
  static std::string text = iso_time(0);
  if (stamp != last) {
    last = stamp;
    text = iso_time(stamp);
  }
  return text;
}

// The run's span of one reading pair (before at field f), as decimal seconds.
std::string run_span(const Record& r, int f) {
  // Subtracting whole units avoids both floating-point rounding and a borrow between seconds and
  // fraction. With a million units to the second, a difference of 1200000 splits into 1 and 200000
  // and prints as 1.200000.
  int64_t a, b;
  total_units(r.r[f + 1], f + 1, a);
  total_units(r.r[f], f, b);
  const int64_t d = a - b, unit = units_per_second(f);
  return decimal(d / unit, d % unit, f);
}

std::string csv_quoted(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  // A quote inside a quoted field is doubled: a"b becomes "a""b".
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string json_quoted(const std::string& s) {
  std::string q = "\"";
  // The bytes are read as unsigned because, where char is signed, those from 0x80 up would be
  // negative and be escaped as control characters. As it is, UTF-8 passes through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

// Indexed by field number, so the order must match that of the readings in a Record. The CSV
// header and the JSON keys both take their names from here.
const char* const kColumns[] = {"sys_before", "sys_after",    "user_before",
                                "user_after", "clock_before", "clock_after"};

}  // namespace

// write_svg cuts its tick labels out of this text by position, so a change to the format must be
// matched there.
std::string iso_time(uint32_t stamp) {
  const time_t t = stamp;
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The names here must stay in the order in which write_csv_row appends its values.
void write_csv_header(FILE* out) {
  std::fputs("input,line,stamp,time", out);
  for (const char* c : kColumns) std::fprintf(out, ",%s", c);
  std::fputs(",user,system,clock,rating\r\n", out);
}

void write_csv_row(FILE* out, const std::string& input, long line, const Record& r) {
  std::string row = csv_quoted(input);
  row += ',';
  append_uint(row, static_cast<uint64_t>(line));
  row += ',';
  append_uint(row, r.stamp);
  row += ',';
  row += iso_time_cached(r.stamp);
  for (int f = 0; f < 6; f++) {
    row += ',';
    append_decimal(row, r.r[f].sec, r.r[f].frac, f);
  }
  // The spans go user, system, clock, as the header names them, although the readings above put
  // system before user.
  for (int f : {kUserBefore, kSysBefore, kClockBefore}) {
    row += ',';
    row += run_span(r, f);
  }
  row += ',';
  row += std::to_string(r.rating);
  row += "\r\n";
  std::fwrite(row.data(), 1, row.size(), out);
}

// Readings and spans go in unquoted, as their text has digits on both sides of the point and so is
// a valid JSON number. Only the input name needs escaping.
void write_json_row(FILE* out, const std::string& input, long line, const Record& r) {
  std::string row = "{\"input\":" + json_quoted(input) + ",\"line\":";
  append_uint(row, static_cast<uint64_t>(line));
  row += ",\"stamp\":";
  append_uint(row, r.stamp);
  row += ",\"time\":\"" + iso_time_cached(r.stamp) + "\"";
  for (int f = 0; f < 6; f++) {
    row += ",\"";
    row += kColumns[f];
    row += "\":";
    append_decimal(row, r.r[f].sec, r.r[f].frac, f);
  }
  row += ",\"user\":" + run_span(r, kUserBefore) + ",\"system\":" + run_span(r, kSysBefore) +
         ",\"clock\":" + run_span(r, kClockBefore) + ",\"rating\":" + std::to_string(r.rating) +
         "}\n";
  std::fwrite(row.data(), 1, row.size(), out);
}

// The table is built a row per figure and a column per input, so names and stats must have the
// same length and order. Nothing is printed until all cells exist, because the column widths
// depend on them.
void write_summary(FILE* out, const std::vector<std::string>& names,
                   const std::vector<Stats>& stats, const DipRule& rule) {
  std::vector<std::vector<std::string>> rows;
  // An input without runs shows "-" in every row but the two counts. Those are recognised by their
  // label text, so renaming either row means changing the comparison as well.
  auto row = [&](const std::string& label, auto cell) {
    std::vector<std::string> r{label};
    for (const Stats& s : stats)
      r.push_back(s.runs > 0 || label == "runs" || label == "rejected lines" ? cell(s) : "-");
    rows.push_back(r);
  };
  auto num = [](const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return std::string(buf);
  };
  rows.push_back({"input"});
  for (const std::string& n : names) rows.back().push_back(n);
  row("runs", [](const Stats& s) { return std::to_string(s.runs); });
  row("rejected lines", [](const Stats& s) { return std::to_string(s.rejected); });
  row("first", [](const Stats& s) {
    return iso_time(s.first_stamp) + " (" + std::to_string(s.first_stamp) + ")";
  });
  row("last", [](const Stats& s) {
    return iso_time(s.last_stamp) + " (" + std::to_string(s.last_stamp) + ")";
  });
  row("span (s)", [&](const Stats& s) { return num("%.0f", s.span); });
  row("lines per minute",
      [&](const Stats& s) { return s.span > 0 ? num("%.2f", s.lines_per_minute) : "-"; });
  row("rating min (kflops)", [&](const Stats& s) { return num("%.0f", s.min); });
  row("rating p5", [&](const Stats& s) { return num("%.1f", s.p5); });
  row("rating median", [&](const Stats& s) { return num("%.1f", s.median); });
  row("rating mean", [&](const Stats& s) { return num("%.1f", s.mean); });
  row("rating p95", [&](const Stats& s) { return num("%.1f", s.p95); });
  row("rating max", [&](const Stats& s) { return num("%.0f", s.max); });
  row("rating cv", [&](const Stats& s) { return num("%.4f", s.cv); });
  row("user s/run", [&](const Stats& s) { return num("%.6f", s.user); });
  row("system s/run", [&](const Stats& s) { return num("%.6f", s.system); });
  row("cpu clock s/run", [&](const Stats& s) { return num("%.9f", s.clock); });
  // A negative share stands for no share at all and is shown as "-".
  row("cpu share",
      [&](const Stats& s) { return s.cpu_share >= 0 ? num("%.4f", s.cpu_share) : "-"; });
  row("restarts", [](const Stats& s) { return std::to_string(s.restarts); });
  // The label states the rule in force: a percent of 90 and 3 runs give "dips (<90% x3)".
  char dip_label[64];
  std::snprintf(dip_label, sizeof dip_label, "dips (<%g%% x%ld)", rule.percent, rule.runs);
  row(dip_label, [](const Stats& s) { return std::to_string(s.dips.size()); });

  std::vector<size_t> width(names.size() + 1, 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); c++) width[c] = std::max(width[c], r[c].size());
  for (const auto& r : rows) {
    std::string text;
    for (size_t c = 0; c < r.size(); c++) {
      text += r[c];
      // Each cell is padded to its column's width plus two spaces, except the last, so lines carry
      // no trailing blanks.
      if (c + 1 < r.size()) text += std::string(width[c] - r[c].size() + 2, ' ');
    }
    std::fprintf(out, "%s\n", text.c_str());
  }
  for (size_t k = 0; k < stats.size(); k++) {
    for (const Dip& d : stats[k].dips) {
      std::fprintf(out, "dip in %s: lines %ld-%ld, %s to %s, %ld runs, lowest %d\n",
                   names[k].c_str(), d.first_line, d.last_line, iso_time(d.first_stamp).c_str(),
                   iso_time(d.last_stamp).c_str(), d.runs, d.lowest);
    }
  }
}

namespace {

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};

// A step of 1, 2 or 5 times a power of ten that gives about `want` ticks over range.
double nice_step(double range, int want) {
  // The range must be above zero for the logarithm. For a range of 4300 and 5 ticks, raw is 860
  // and p is 100; 100, 200 and 500 are too small, so the step is 1000.
  const double raw = range / want;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  // Reached only if rounding in the logarithm or the power leaves p slightly too small.
  return 10 * p;
}

// Control characters, tabs and newlines among them, are dropped, as XML 1.0 forbids most of them
// even when escaped.
std::string xml_text(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else if (c == '&')
      o += "&amp;";
    else if (c == '"')
      o += "&quot;";
    else if (static_cast<unsigned char>(c) >= 0x20)
      o += c;
  }
  return o;
}

// A rating tick in millions or thousands when the axis reaches that far.
std::string tick_label(double v, double top) {
  // The unit follows the top of the axis and not the value, so all labels share it: with a top of
  // 2000000, a tick at 500000 reads "0.5M".
  char buf[32];
  if (v == 0) {
    return "0";
  } else if (top >= 1e6) {
    std::snprintf(buf, sizeof buf, "%gM", v / 1e6);
  } else if (top >= 1e3) {
    std::snprintf(buf, sizeof buf, "%gk", v / 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%g", v);
  }
  return buf;
}

}  // namespace

void write_svg(FILE* out, const std::vector<Series>& series) {
  const int width = 1000, height = 500, left = 90, right = 20, top = 40, bottom = 60;
  const int pw = width - left - right, ph = height - top - bottom;
  // Wall-clock stamps are treated as plain seconds; the range covers every series.
  double t0 = INFINITY, t1 = -INFINITY, r0 = INFINITY, r1 = -INFINITY;
  for (const Series& s : series) {
    for (const auto& run : s.summary->runs()) {
      t0 = std::min(t0, static_cast<double>(run.stamp));
      t1 = std::max(t1, static_cast<double>(run.stamp));
      r0 = std::min(r0, static_cast<double>(run.rating));
      r1 = std::max(r1, static_cast<double>(run.rating));
    }
  }
  // Without any run the bounds are still infinite. They become zero here, and the next steps widen
  // each empty range to 1, so that X and Y never divide by zero.
  if (!std::isfinite(t0)) t0 = t1 = r0 = r1 = 0;
  if (t1 <= t0) t1 = t0 + 1;
  r0 = std::min(r0, 0.0);
  if (r1 <= r0) r1 = r0 + 1;
  // The top is rounded up to a whole step: ratings from 0 to 4300 give a step of 1000 and an axis
  // that ends at 5000.
  const double ystep = nice_step(r1 - r0, 5);
  r1 = std::ceil(r1 / ystep) * ystep;
  // X maps t0 to 90 and t1 to 980. Y runs the other way, as SVG counts downwards: r0 lands at 440
  // and r1 at 40.
  auto X = [&](double t) { return left + (t - t0) / (t1 - t0) * pw; };
  auto Y = [&](double r) { return top + ph - (r - r0) / (r1 - r0) * ph; };

  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
               "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n",
               width, height, width, height);
  std::fprintf(out, "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", width, height);
  std::fprintf(out, "<text x=\"%d\" y=\"22\" font-size=\"15\">flopsmon rating over time</text>\n",
               left);
  // Dips first, so the lines stay on top.
  for (size_t k = 0; k < series.size(); k++) {
    for (const Dip& d : series[k].stats->dips) {
      // A dip is drawn at least 2 pixels wide, so that a short one in a long log stays visible.
      const double x0 = X(d.first_stamp), x1 = std::max(X(d.last_stamp), x0 + 2);
      std::fprintf(out,
                   "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\" "
                   "fill-opacity=\"0.15\"/>\n",
                   x0, top, x1 - x0, ph, kColours[k % 8]);
    }
  }
  // Axes, grid and tick labels.
  for (double r = r0; r <= r1 + ystep / 2; r += ystep) {
    // The half step allowed in the loop's condition keeps the top line even if repeated addition
    // lands just above r1.
    std::fprintf(out,
                 "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n"
                 "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
                 left, left + pw, Y(r), Y(r), left - 6, Y(r) + 4, tick_label(r, r1).c_str());
  }
  // Steps are round numbers of seconds, not of minutes or hours: an hour's range gives 1000 s.
  const double xstep = nice_step(t1 - t0, 5);
  // Tick labels are 100 px wide: none may run past the plot's right edge.
  for (double t = std::ceil(t0 / xstep) * xstep; t <= t1 && X(t) <= left + pw - 50; t += xstep) {
    // Characters 5 to 18 are kept, which drops the year and the Z: "2001-02-03T04:05:06Z" becomes
    // "02-03T04:05:06".
    const std::string label = iso_time(static_cast<uint32_t>(t));
    std::fprintf(out,
                 "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#ddd\"/>\n"
                 "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
                 X(t), X(t), top, top + ph, X(t), top + ph + 16, label.substr(5, 14).c_str());
  }
  std::fprintf(out,
               "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" "
               "stroke=\"black\"/>\n",
               left, top, pw, ph);
  std::fprintf(out,
               "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">wall-clock time (UTC, "
               "MM-DDTHH:MM:SS)</text>\n",
               left + pw / 2, height - 14);
  std::fprintf(out,
               "<text transform=\"translate(18 %d) rotate(-90)\" text-anchor=\"middle\">rating "
               "(kflops)</text>\n",
               top + ph / 2);
  // Per series, lines through each pixel column's lowest and highest rating, in the order they
  // occurred; a line breaks where the clock went back or the stream paused (a stopped
  // monitor), so a gap shows as a gap.
  for (size_t k = 0; k < series.size(); k++) {
    const auto& runs = series[k].summary->runs();
    // A pause is ten times the average spacing over the whole axis, but at least a minute: a day's
    // axis and 1440 runs average 60 s, so the line breaks after 600 s.
    const double pause =
        std::max(60.0, 10.0 * (t1 - t0) / std::max<double>(1.0, static_cast<double>(runs.size())));
    const char* open = "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" points=\"";
    std::fprintf(out, open, kColours[k % 8]);
    size_t i = 0;
    while (i < runs.size()) {
      // The step back is tested first, so the subtraction is reached only when its result cannot
      // be negative.
      if (i > 0 &&
          (runs[i].stamp < runs[i - 1].stamp || runs[i].stamp - runs[i - 1].stamp > pause)) {
        std::fputs("\"/>\n", out);
        std::fprintf(out, open, kColours[k % 8]);
      }
      const int col = static_cast<int>(X(runs[i].stamp));
      size_t lo = i, hi = i;
      size_t j = i;
      // The run at i always meets these conditions, so each pass consumes at least one run. One
      // stamped before the group's first ends the group, and the check above then breaks the line
      // there.
      for (; j < runs.size() && static_cast<int>(X(runs[j].stamp)) == col &&
             runs[j].stamp >= runs[i].stamp;
           j++) {
        if (runs[j].rating < runs[lo].rating) lo = j;
        if (runs[j].rating > runs[hi].rating) hi = j;
      }
      // Ratings of 5, 9 and 2 in one column give the points 9 and then 2. If all are equal, lo and
      // hi coincide and one point is written.
      const size_t a = std::min(lo, hi), b = std::max(lo, hi);
      std::fprintf(out, "%.1f,%.1f ", X(runs[a].stamp), Y(runs[a].rating));
      if (b != a) std::fprintf(out, "%.1f,%.1f ", X(runs[b].stamp), Y(runs[b].rating));
      i = j;
    }
    // This closes the last open line, and also the empty one of a series without runs.
    std::fputs("\"/>\n", out);
    // A single run shows as a dot.
    if (runs.size() == 1)
      std::fprintf(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n", X(runs[0].stamp),
                   Y(runs[0].rating), kColours[k % 8]);
    // Each series takes 16 pixels of height in the legend, inside the plot's top right corner; the
    // first swatch is at y 52, the second at 68.
    std::fprintf(out,
                 "<rect x=\"%d\" y=\"%zu\" width=\"14\" height=\"4\" fill=\"%s\"/>\n"
                 "<text x=\"%d\" y=\"%zu\">%s</text>\n",
                 left + pw - 260, top + 12 + 16 * k, kColours[k % 8], left + pw - 240,
                 top + 17 + 16 * k, xml_text(series[k].name).c_str());
  }
  std::fputs("</svg>\n", out);
}

}  // namespace report
