// The plot: its layout from the inputs' runs and events, then that layout drawn as SVG.
#include "plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "escape.hpp"
#include "stats.hpp"
#include "text.hpp"

namespace report {

namespace {

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};

// A step of 1, 2 or 5 times a power of ten that gives at most about `want` ticks over range.
double nice_step(double range, int want) {
  const double raw = range / want;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

int64_t origin_of(const PlotSeries& s) {
  int64_t o = INT64_MAX;
  if (!s.runs->empty()) o = s.runs->front().stamp;
  if (!s.unrated->empty()) o = std::min(o, s.unrated->front());
  if (s.misbooked != nullptr && !s.misbooked->empty()) o = std::min(o, s.misbooked->front());
  return o;
}

// Spans come in time order; one that touches the last pixel span widens it, so a long log
// with many short events keeps its strip to at most one mark a pixel.
void add_span(std::vector<std::pair<double, double>>& spans, double a, double b) {
  if (!spans.empty() && a <= spans.back().second + 1)
    spans.back().second = std::max(spans.back().second, b);
  else
    spans.emplace_back(a, b);
}

// The CPU share per pixel column: the median and the 5th to 95th percentile of the shares of
// the spans whose middle falls in it, broken at restarts and where the clock went back.
void layout_share(const PlotLayout& L, const ShareSeries& shares, int64_t origin, SeriesLayout& S) {
  const std::deque<ShareSpan> spans = share_spans(shares, PlotLayout::kShareSpan);
  const double seconds_per_column = (L.t1 - L.t0) / PlotLayout::kPlotWidth;
  auto middle = [&](const ShareSpan& s) {
    return static_cast<double>(s.start_stamp + s.end_stamp) / 2 - static_cast<double>(origin);
  };
  auto column_of = [&](const ShareSpan& s) {
    const auto c = static_cast<long>(std::floor((middle(s) - L.t0) / seconds_per_column));
    return std::clamp(c, 0L, static_cast<long>(PlotLayout::kPlotWidth - 1));
  };
  std::vector<Column> piece;
  std::vector<double> col;
  for (size_t i = 0; i < spans.size();) {
    // Within a segment each span starts where the last ended, even across a pause: a process
    // that got no CPU for a while is what this panel is for. A column takes all the spans
    // whose middle falls in it, so the marks stay one per column however often the process
    // restarted; the line breaks between columns where it did.
    if (i > 0 && !piece.empty() && spans[i].segment != spans[i - 1].segment) {
      S.share.push_back(std::move(piece));
      piece.clear();
    }
    const long c = column_of(spans[i]);
    col.clear();
    size_t j = i;
    for (; j < spans.size() && column_of(spans[j]) == c; j++)
      col.push_back(std::min(1.0, spans[j].share()));
    std::sort(col.begin(), col.end());
    piece.push_back({L.x((middle(spans[i]) + middle(spans[j - 1])) / 2),
                     percentile<double>(col, 0.05), percentile<double>(col, 0.5),
                     percentile<double>(col, 0.95)});
    i = j;
  }
  if (!piece.empty()) S.share.push_back(std::move(piece));
}

}  // namespace

std::vector<double> spread_times(const Runs& runs) {
  std::vector<double> t(runs.size());
  for (size_t k = 0; k < runs.size();) {
    size_t e = k;
    while (e < runs.size() && runs.stamp(e) == runs.stamp(k)) e++;
    const double m = static_cast<double>(e - k);
    for (size_t j = k; j < e; j++)
      t[j] = static_cast<double>(runs.stamp(k)) + (static_cast<double>(j - k) + 0.5) / m;
    k = e;
  }
  return t;
}

std::vector<std::pair<double, std::string>> time_ticks(double t0, double t1, bool relative) {
  static const double kSteps[] = {1,     2,     5,      10,     15,      30,      60,     120,
                                  300,   600,   900,    1800,   3600,    7200,    10800,  21600,
                                  43200, 86400, 172800, 604800, 1209600, 2419200, 4838400};
  double step = kSteps[sizeof kSteps / sizeof kSteps[0] - 1];
  for (double s : kSteps) {
    if ((t1 - t0) / s <= 8) {
      step = s;
      break;
    }
  }
  const bool crosses_days = std::floor(t0 / 86400) != std::floor(t1 / 86400) || step >= 86400;
  std::vector<std::pair<double, std::string>> ticks;
  for (double t = std::ceil(t0 / step) * step; t <= t1; t += step) {
    const auto s = static_cast<int64_t>(t);
    std::string label;
    if (relative) {
      const int64_t d = s / 86400, h = s % 86400 / 3600, m = s % 3600 / 60, sec = s % 60;
      char buf[40];
      if (step < 60)
        std::snprintf(buf, sizeof buf, "+%ld:%02ld", static_cast<long>(s / 60),
                      static_cast<long>(sec));
      else if (step < 86400 && d == 0)
        std::snprintf(buf, sizeof buf, "+%ld:%02ld", static_cast<long>(h), static_cast<long>(m));
      else if (step < 86400)
        std::snprintf(buf, sizeof buf, "+%ldd %ld:%02ld", static_cast<long>(d),
                      static_cast<long>(h), static_cast<long>(m));
      else
        std::snprintf(buf, sizeof buf, "+%ldd", static_cast<long>(d));
      label = buf;
    } else if (step >= 86400 || (crosses_days && s % 86400 == 0)) {
      // Midnight carries the date, in a form that cannot be read as a clock time: "Dec 20".
      // The report never sets a locale, so %b gives the C locale's English month names.
      label = format_utc(s, "%b %-d");
    } else {
      label = format_utc(s, step < 60 ? "%H:%M:%S" : "%H:%M");
    }
    ticks.emplace_back(t, label);
  }
  return ticks;
}

PlotLayout layout_plot(const std::vector<PlotSeries>& series, bool relative) {
  PlotLayout L;
  std::vector<std::vector<double>> times;
  std::vector<int64_t> origins;
  double t0 = INFINITY, t1 = -INFINITY;
  for (const PlotSeries& s : series) {
    times.push_back(spread_times(*s.runs));
    const int64_t o = relative ? origin_of(s) : 0;
    origins.push_back(o == INT64_MAX ? 0 : o);
    // The axis covers whole seconds: from the start of the first one to the end of the last.
    if (!s.runs->empty()) {
      t0 = std::min(t0, static_cast<double>(s.runs->front().stamp - origins.back()));
      t1 = std::max(t1, static_cast<double>(s.runs->back().stamp - origins.back()) + 1);
    }
    for (double& t : times.back()) t -= static_cast<double>(origins.back());
    for (const std::vector<int64_t>* stamps : {s.unrated, s.misbooked}) {
      if (stamps == nullptr || stamps->empty()) continue;
      t0 = std::min(t0, static_cast<double>(stamps->front() - origins.back()));
      t1 = std::max(t1, static_cast<double>(stamps->back() - origins.back()) + 1);
    }
  }
  if (!std::isfinite(t0)) t0 = 0, t1 = 1;
  if (t1 - t0 < 1) t1 = t0 + 1;
  L.t0 = relative ? 0 : t0;
  L.t1 = t1;
  const double seconds_per_column = (L.t1 - L.t0) / PlotLayout::kPlotWidth;
  // A pause of more than this between two runs breaks the line.
  const double pause = std::max(10.0, 3 * seconds_per_column);
  // The last run ends exactly at t1; it belongs to the last column, not to one of its own.
  auto column_of = [&](double t) {
    const auto c = static_cast<long>(std::floor((t - L.t0) / seconds_per_column));
    return std::clamp(c, 0L, static_cast<long>(PlotLayout::kPlotWidth - 1));
  };

  double top = 0;
  std::vector<double> col;
  std::vector<long> in_column(PlotLayout::kPlotWidth);
  auto count_marks = [&](const std::vector<int64_t>* stamps, int64_t origin,
                         std::vector<CountMark>& marks) {
    if (stamps == nullptr) return;
    std::fill(in_column.begin(), in_column.end(), 0);
    for (int64_t u : *stamps) in_column[column_of(static_cast<double>(u - origin) + 0.5)]++;
    for (int c = 0; c < PlotLayout::kPlotWidth; c++)
      if (in_column[c] > 0) marks.push_back({PlotLayout::kLeft + c + 0.5, in_column[c]});
  };
  for (size_t k = 0; k < series.size(); k++) {
    const auto& runs = *series[k].runs;
    const auto& t = times[k];
    SeriesLayout S;
    std::vector<Column> piece;
    size_t previous = 0;  // where the piece's last column starts
    for (size_t i = 0; i < runs.size();) {
      const long c = column_of(t[i]);
      size_t j = i;
      while (j < runs.size() && column_of(t[j]) == c) j++;
      if (i > 0 && t[i] - t[i - 1] > pause && !piece.empty()) {
        S.pieces.push_back(std::move(piece));
        piece.clear();
      }
      // The last column of a series may hold only the few runs of its last second; a median
      // of those would be a spike at the edge, so they join the column before.
      size_t from = i;
      if (j == runs.size() && !piece.empty() && 2 * (j - i) < i - previous) {
        from = previous;
        piece.pop_back();
      }
      col.clear();
      for (size_t r = from; r < j; r++) col.push_back(runs.rating(r) / 1e6);
      std::sort(col.begin(), col.end());
      const Column column{L.x(t[from] + (t[j - 1] - t[from]) / 2), percentile<double>(col, 0.05),
                          percentile<double>(col, 0.5), percentile<double>(col, 0.95)};
      top = std::max(top, column.p95);
      piece.push_back(column);
      previous = from;
      i = j;
    }
    if (!piece.empty()) S.pieces.push_back(std::move(piece));
    // Unrated and misbooked runs leave no gap in the line (the machine was running); each
    // column that holds some gets one mark of each kind with their count.
    count_marks(series[k].unrated, origins[k], S.unrated);
    count_marks(series[k].misbooked, origins[k], S.misbooked);
    for (const Slowdown& d : *series[k].slowdowns) {
      const double a = L.x(static_cast<double>(d.start_stamp - origins[k]));
      const double b = L.x(static_cast<double>(d.end_stamp - origins[k]) + 1);
      add_span(S.slowdowns, a, std::max(b, a + 1));
    }
    if (series[k].shares != nullptr) layout_share(L, *series[k].shares, origins[k], S);
    if (series[k].starvations != nullptr) {
      for (const Starvation& d : *series[k].starvations) {
        const double a = L.x(static_cast<double>(d.start_stamp - origins[k]));
        const double b = L.x(static_cast<double>(d.end_stamp - origins[k]));
        add_span(S.starvations, a, std::max(b, a + 1));
      }
    }
    L.series.push_back(std::move(S));
  }

  if (top <= 0) top = 1;
  const double ystep = nice_step(top, 5);
  L.top = std::ceil(top * 1.05 / ystep) * ystep;
  for (double v = 0; v <= L.top + ystep / 2; v += ystep)
    L.yticks.push_back({L.y(v), format_number(ystep < 1 ? "%.1f" : "%.0f", v)});
  for (const auto& [t, label] : time_ticks(L.t0, L.t1, relative))
    L.xticks.push_back({L.x(t), label});

  if (relative) {
    L.xtitle = "time since each input's first run";
  } else {
    const auto a = static_cast<int64_t>(L.t0), b = static_cast<int64_t>(L.t1);
    const std::string da = format_utc(a, "%Y-%m-%d"), db = format_utc(b - 1, "%Y-%m-%d");
    L.xtitle = "time (UTC), " + (da == db ? da : da + " to " + db);
  }
  return L;
}

std::string render_svg(const PlotLayout& L, const std::vector<PlotSeries>& series,
                       const SlowdownRule& rule, const StarvationRule& starving) {
  const int left = PlotLayout::kLeft, top = PlotLayout::kTop, pw = PlotLayout::kPlotWidth,
            ph = PlotLayout::kPlotHeight;
  bool any_unrated = false, any_misbooked = false, any_slowdown = false, any_band = false,
       any_share = false, any_share_band = false, any_starvation = false;
  long most_unrated = 0, most_misbooked = 0;
  for (const SeriesLayout& s : L.series) {
    any_unrated = any_unrated || !s.unrated.empty();
    any_misbooked = any_misbooked || !s.misbooked.empty();
    any_slowdown = any_slowdown || !s.slowdowns.empty();
    for (const CountMark& u : s.unrated) most_unrated = std::max(most_unrated, u.count);
    for (const CountMark& u : s.misbooked) most_misbooked = std::max(most_misbooked, u.count);
    for (const auto& piece : s.pieces)
      for (const Column& c : piece) any_band = any_band || L.y(c.p5) - L.y(c.p95) >= 1;
    any_share = any_share || !s.share.empty();
    for (const auto& piece : s.share)
      for (const Column& c : piece)
        any_share_band = any_share_band || (c.p95 - c.p5) * PlotLayout::kShareHeight >= 1;
    any_starvation = any_starvation || !s.starvations.empty();
  }
  // Each input's slowdowns lie in a strip of their own under the axis, so no shading covers
  // another input's line and overlapping ones never blend into a colour of no input.
  const int strip = 7, strips_top = top + ph + 3;
  const int strips = any_slowdown ? strip * static_cast<int>(series.size()) : 0;
  // The share panel, 0 to 1, and its own strips for the starvations.
  const int sh = PlotLayout::kShareHeight, share_top = strips_top + strips + 8;
  const int starve_top = share_top + sh + 3;
  const int starve_strips = any_starvation ? strip * static_cast<int>(series.size()) : 0;
  const int bottom = any_share ? starve_top + starve_strips : strips_top + strips;
  auto share_y = [&](double v) { return share_top + sh - v * sh; };
  const int ticks_y = bottom + 13;
  const int legend_top = ticks_y + 40;
  const int legend_lines = static_cast<int>(series.size()) + 1 + (any_slowdown ? 1 : 0) +
                           (any_unrated ? 1 : 0) + (any_misbooked ? 1 : 0) + (any_share ? 1 : 0) +
                           (any_starvation ? 1 : 0);
  const int height = legend_top + 18 * legend_lines;
  std::string o;
  char buf[512];
  auto put = [&](const char* fmt, auto... args) {
    std::snprintf(buf, sizeof buf, fmt, args...);
    o += buf;
  };
  put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d "
      "%d\" font-family=\"sans-serif\" font-size=\"12\">\n",
      PlotLayout::kWidth, height, PlotLayout::kWidth, height);
  put("<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", PlotLayout::kWidth, height);
  put("<text x=\"%d\" y=\"24\" font-size=\"15\">flopsmon rating over time</text>\n", left);
  for (const Tick& t : L.yticks)
    put("<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n<text x=\"%d\" "
        "y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
        left, left + pw, t.at, t.at, left - 6, t.at + 4, t.label.c_str());
  for (const Tick& t : L.xticks) {
    put("<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#ddd\"/>\n<text x=\"%.1f\" "
        "y=\"%d\" text-anchor=\"middle\">%s</text>\n",
        t.at, t.at, top, top + ph, t.at, ticks_y, t.label.c_str());
    if (any_share)
      put("<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#ddd\"/>\n", t.at, t.at,
          share_top, share_top + sh);
  }
  put("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"black\"/>\n", left,
      top, pw, ph);
  if (any_share) {
    for (double v : {0.0, 0.5, 1.0})
      put("<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n<text x=\"%d\" "
          "y=\"%.1f\" text-anchor=\"end\">%.1f</text>\n",
          left, left + pw, share_y(v), share_y(v), left - 6, share_y(v) + 4, v);
    put("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"black\"/>\n",
        left, share_top, pw, sh);
    put("<text transform=\"translate(22 %d) rotate(-90)\" text-anchor=\"middle\">CPU "
        "share</text>\n",
        share_top + sh / 2);
  }
  o += "<text x=\"" + std::to_string(left + pw / 2) + "\" y=\"" + std::to_string(ticks_y + 20) +
       "\" text-anchor=\"middle\">" + xml_text(L.xtitle) + "</text>\n";
  put("<text transform=\"translate(22 %d) rotate(-90)\" text-anchor=\"middle\">rating "
      "(GFLOPS)</text>\n",
      top + ph / 2);
  for (size_t k = 0; k < L.series.size(); k++) {
    const char* colour = kColours[k % 8];
    for (const auto& [a, b] : L.series[k].slowdowns)
      put("<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", a,
          strips_top + strip * static_cast<int>(k), b - a, strip - 2, colour);
    for (const auto& piece : L.series[k].pieces) {
      if (piece.size() == 1) {
        const Column& c = piece[0];
        put("<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
            "stroke-opacity=\"0.3\" stroke-width=\"3\"/>\n",
            c.x, c.x, L.y(c.p5), L.y(c.p95), colour);
        put("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2\" fill=\"%s\"/>\n", c.x, L.y(c.median), colour);
        continue;
      }
      o += "<polygon fill=\"" + std::string(colour) + "\" fill-opacity=\"0.25\" points=\"";
      for (const Column& c : piece) put("%.1f,%.1f ", c.x, L.y(c.p95));
      for (auto c = piece.rbegin(); c != piece.rend(); ++c) put("%.1f,%.1f ", c->x, L.y(c->p5));
      o += "\"/>\n<polyline fill=\"none\" stroke=\"" + std::string(colour) +
           "\" stroke-width=\"1.3\" points=\"";
      for (const Column& c : piece) put("%.1f,%.1f ", c.x, L.y(c.median));
      o += "\"/>\n";
    }
    for (const auto& [a, b] : L.series[k].starvations)
      put("<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", a,
          starve_top + strip * static_cast<int>(k), b - a, strip - 2, colour);
    for (const auto& piece : L.series[k].share) {
      if (piece.size() == 1) {
        put("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2\" fill=\"%s\"/>\n", piece[0].x,
            share_y(piece[0].median), colour);
        continue;
      }
      o += "<polygon fill=\"" + std::string(colour) + "\" fill-opacity=\"0.25\" points=\"";
      for (const Column& c : piece) put("%.1f,%.1f ", c.x, share_y(c.p95));
      for (auto c = piece.rbegin(); c != piece.rend(); ++c) put("%.1f,%.1f ", c->x, share_y(c->p5));
      o += "\"/>\n<polyline fill=\"none\" stroke=\"" + std::string(colour) +
           "\" stroke-width=\"1.3\" points=\"";
      for (const Column& c : piece) put("%.1f,%.1f ", c.x, share_y(c.median));
      o += "\"/>\n";
    }
    // One path for all of an input's unrated marks, a segment per column rising from the
    // bottom, taller for more; the misbooked ones hang from the top, as their ratings came
    // out too high, in a path of their own.
    auto marks = [&](const std::vector<CountMark>& ms, int from, int sign) {
      if (ms.empty()) return;
      o += "<path fill=\"none\" stroke=\"" + std::string(colour) + "\" d=\"";
      for (const CountMark& u : ms)
        put("M%.1f %dv%.0f", u.x, from,
            sign * std::min(16.0, 4 + 4 * std::log10(static_cast<double>(u.count))));
      o += "\"/>\n";
    };
    marks(L.series[k].unrated, top + ph, -1);
    marks(L.series[k].misbooked, top, 1);
  }
  // The legend, below the plot: one line per input, then how to read what is drawn.
  int y = legend_top;
  for (size_t k = 0; k < series.size(); k++, y += 18) {
    put("<rect x=\"%d\" y=\"%d\" width=\"18\" height=\"8\" fill=\"%s\" fill-opacity=\"0.25\"/>"
        "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"1.3\"/>\n",
        left, y - 8, kColours[k % 8], left, left + 18, y - 4, y - 4, kColours[k % 8]);
    o += "<text x=\"" + std::to_string(left + 26) + "\" y=\"" + std::to_string(y) + "\">" +
         xml_text(series[k].name) + "</text>\n";
  }
  put("<text x=\"%d\" y=\"%d\">line: median of the runs in each pixel column%s</text>\n", left, y,
      any_band ? "; band: their 5th to 95th percentile" : "");
  y += 18;
  if (any_slowdown) {
    // A swatch in the colour of each input that has a slowdown.
    int x = left;
    for (size_t k = 0; k < L.series.size(); k++) {
      if (L.series[k].slowdowns.empty()) continue;
      put("<rect x=\"%d\" y=\"%d\" width=\"8\" height=\"%d\" fill=\"%s\"/>", x, y - 8, strip - 2,
          kColours[k % 8]);
      x += 10;
    }
    put("<text x=\"%d\" y=\"%d\">strip under the axis: a slowdown of that input, the level at "
        "least %g%% below the baseline for at least %g s</text>\n",
        std::max(x, left + 18) + 8, y, rule.min_drop * 100, rule.min_seconds);
    y += 18;
  }
  if (any_share) {
    put("<text x=\"%d\" y=\"%d\">lower panel: CPU share (CPU-clock time over wall-clock time) of "
        "%g-s spans, their median in each pixel column%s</text>\n",
        left, y, PlotLayout::kShareSpan, any_share_band ? " and the 5th to 95th percentile" : "");
    y += 18;
  }
  if (any_starvation) {
    int x = left;
    for (size_t k = 0; k < L.series.size(); k++) {
      if (L.series[k].starvations.empty()) continue;
      put("<rect x=\"%d\" y=\"%d\" width=\"8\" height=\"%d\" fill=\"%s\"/>", x, y - 8, strip - 2,
          kColours[k % 8]);
      x += 10;
    }
    put("<text x=\"%d\" y=\"%d\">strip under the share: a starvation of that input, the share "
        "below %g times its baseline for at least %g s</text>\n",
        std::max(x, left + 18) + 8, y, starving.min_share, starving.min_seconds);
    y += 18;
  }
  if (any_unrated) {
    int x = left;
    for (size_t k = 0; k < L.series.size(); k++) {
      if (L.series[k].unrated.empty()) continue;
      put("<path stroke=\"%s\" d=\"M%d.5 %dv-10\"/>", kColours[k % 8], x, y);
      x += 4;
    }
    put("<text x=\"%d\" y=\"%d\">mark at the bottom: unrated runs (rating -2147483648) of that "
        "input in that pixel column, taller for more (at most %ld in one)</text>\n",
        std::max(x, left + 18) + 8, y, most_unrated);
    y += 18;
  }
  if (any_misbooked) {
    int x = left;
    for (size_t k = 0; k < L.series.size(); k++) {
      if (L.series[k].misbooked.empty()) continue;
      // A bar on top, as the marks hang from the frame.
      put("<path stroke=\"%s\" d=\"M%d %d.5h4M%d.5 %dv10\"/>", kColours[k % 8], x - 1, y - 11, x,
          y - 10);
      x += 6;
    }
    put("<text x=\"%d\" y=\"%d\">mark at the top: misbooked runs (user time under 3/4 of the "
        "CPU clock) of that input in that pixel column, longer for more (at most %ld in "
        "one)</text>\n",
        std::max(x, left + 18) + 8, y, most_misbooked);
  }
  o += "</svg>\n";
  return o;
}

}  // namespace report
