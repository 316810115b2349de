// The plot: its layout from the inputs' runs and events, then that layout drawn as SVG.
#include "plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "escape.hpp"
#include "stats.hpp"
#include "summary_figures.hpp"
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

// A level that starts within a pixel of the last one's end continues it when it is the same,
// and otherwise starts where that one ends; every level keeps at least a pixel, so there are
// at most about as many as pixel columns however many events a long log holds.
void add_level(std::vector<Level>& levels, double a, double b, double kflops) {
  const double g = kflops / 1e6;
  if (!levels.empty() && a < levels.back().b + 1) {
    if (std::abs(g - levels.back().gflops) <= 1e-3 * levels.back().gflops) {
      levels.back().b = std::max(levels.back().b, b);
      return;
    }
    a = std::max(a, levels.back().b);
  }
  levels.push_back({a, std::max(b, a + 1), g});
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

PlotLayout layout_plot(const std::vector<PlotSeries>& series, bool relative,
                       const SlowdownRule& rule) {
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
    const std::vector<Slowdown>& events = *series[k].slowdowns;
    auto event_span = [&](const Slowdown& d) {
      const double a = L.x(static_cast<double>(d.start_stamp - origins[k]));
      const double b = L.x(static_cast<double>(d.end_stamp - origins[k]) + 1);
      return std::pair{a, std::max(b, a + 1)};
    };
    for (size_t e = 0; e < events.size(); e++) {
      const auto [a, b] = event_span(events[e]);
      add_span(S.slowdowns, a, b);
      // Its ratio, where its strip is its own (no neighbour joined it) and wide enough.
      const bool alone = (e == 0 || event_span(events[e - 1]).second + 1 < a) &&
                         (e + 1 == events.size() || b + 1 < event_span(events[e + 1]).first);
      if (alone && b - a >= PlotLayout::kRatioWidth)
        S.ratios.push_back({(a + b) / 2, slowdown_ratio(events[e].ratio)});
    }
    if (series[k].detected != nullptr)
      for (const Slowdown& d : series[k].detected->near_misses) {
        const auto [a, b] = event_span(d);
        add_span(S.near_misses, a, b);
      }
    // The baseline: a fixed one across the input; else the one each slowdown was measured
    // against, over it, and the recent normal level over the span the current level is taken
    // from. The detector knows no other.
    const Slowdowns* found = series[k].detected;
    if (rule.baseline > 0 && !runs.empty()) {
      add_level(S.baselines, L.x(static_cast<double>(runs.front().stamp - origins[k])),
                L.x(static_cast<double>(runs.back().stamp - origins[k]) + 1), rule.baseline);
    } else if (rule.baseline <= 0) {
      for (const Slowdown& d : events) {
        const auto [a, b] = event_span(d);
        add_level(S.baselines, a, b, d.baseline);
      }
      if (found != nullptr && !found->active && found->baseline_now > 0 && !runs.empty()) {
        // That span starts after the last slowdown, as add_level starts it where the last
        // slowdown's baseline ends.
        const int64_t now = runs.back().stamp;
        const double from = static_cast<double>(now) - rule.min_seconds + 1;
        const double a = L.x(from - static_cast<double>(origins[k]));
        const double b = L.x(static_cast<double>(now - origins[k]) + 1);
        if (a < b) add_level(S.baselines, a, b, found->baseline_now);
      }
    }
    for (const Level& l : S.baselines) top = std::max(top, l.gflops);
    // Restarts and clock steps, at most one mark of each kind a column.
    {
      const std::vector<ClockStep> none;
      const std::vector<ClockStep>& steps =
          series[k].clock_steps != nullptr ? *series[k].clock_steps : none;
      std::vector<char> seen(kAxisEvents * PlotLayout::kPlotWidth, 0);
      // Their stamps lie on the runs' timeline: the summary re-bases them at clock steps.
      auto mark = [&](int64_t stamp, AxisEvent what) {
        const double at = static_cast<double>(stamp - origins[k]);
        const long c = column_of(at);
        char& s = seen[static_cast<size_t>(kAxisEvents * c + static_cast<int>(what))];
        if (s) return;
        s = 1;
        S.axis.push_back({L.x(std::clamp(at, L.t0, L.t1)), what});
      };
      if (series[k].restarts != nullptr)
        for (const RestartAt& r : *series[k].restarts) mark(r.stamp, AxisEvent::kRestart);
      for (const ClockStep& c : steps)
        mark(c.stamp, c.seconds > 0 ? AxisEvent::kStepForward : AxisEvent::kStepBack);
      if (series[k].detected != nullptr)
        for (const LevelChange& l : series[k].detected->level_changes)
          mark(l.stamp, AxisEvent::kLevelChange);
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
       any_share = false, any_share_band = false, any_starvation = false, any_ratio = false,
       any_baseline = false, any_restart = false, any_step = false, any_near_miss = false,
       any_level_change = false;
  long most_unrated = 0, most_misbooked = 0;
  for (const SeriesLayout& s : L.series) {
    any_unrated = any_unrated || !s.unrated.empty();
    any_misbooked = any_misbooked || !s.misbooked.empty();
    any_slowdown = any_slowdown || !s.slowdowns.empty();
    any_near_miss = any_near_miss || !s.near_misses.empty();
    any_ratio = any_ratio || !s.ratios.empty();
    any_baseline = any_baseline || !s.baselines.empty();
    for (const CountMark& u : s.unrated) most_unrated = std::max(most_unrated, u.count);
    for (const CountMark& u : s.misbooked) most_misbooked = std::max(most_misbooked, u.count);
    for (const auto& piece : s.pieces)
      for (const Column& c : piece) any_band = any_band || L.y(c.p5) - L.y(c.p95) >= 1;
    any_share = any_share || !s.share.empty();
    for (const auto& piece : s.share)
      for (const Column& c : piece)
        any_share_band = any_share_band || (c.p95 - c.p5) * PlotLayout::kShareHeight >= 1;
    any_starvation = any_starvation || !s.starvations.empty();
    for (const AxisMark& m : s.axis) {
      any_restart = any_restart || m.what == AxisEvent::kRestart;
      any_step = any_step || m.what == AxisEvent::kStepForward || m.what == AxisEvent::kStepBack;
      any_level_change = any_level_change || m.what == AxisEvent::kLevelChange;
    }
  }
  const int inputs = static_cast<int>(series.size());
  // Under the axis, each a row per input and only when something is in it: the slowdowns,
  // tall enough for their ratio; the misbooked and the unrated runs, apart from the rating
  // area, so no mark of theirs can pass for a line clipped at an edge of the axis; then the
  // share panel and its starvations; then the restarts and clock steps, on the time axis.
  const int strip = 7, slow_pitch = 13, count_pitch = 9, count_height = 7, axis_row = 12;
  int next = top + ph + 3;
  auto take = [&](bool any, int height) {
    const int at = next;
    if (any) next += height;
    return at;
  };
  const int slow_top = take(any_slowdown || any_near_miss, slow_pitch * inputs);
  const int misbooked_top = take(any_misbooked, count_pitch * inputs + 2);
  const int unrated_top = take(any_unrated, count_pitch * inputs + 2);
  const int sh = PlotLayout::kShareHeight;
  const int share_top = take(any_share, 12) + (any_share ? 12 : 0);
  take(any_share, sh + 3);
  const int starve_top = take(any_share && any_starvation, strip * inputs);
  const int axis_top = take(any_restart || any_step || any_level_change, axis_row);
  const int bottom = next;
  auto share_y = [&](double v) { return share_top + sh - v * sh; };
  const int ticks_y = bottom + 13;
  const int legend_top = ticks_y + 40;

  std::string o;
  char buf[512];
  auto put = [&](const char* fmt, auto... args) {
    std::snprintf(buf, sizeof buf, fmt, args...);
    o += buf;
  };
  put("<text x=\"%d\" y=\"24\" font-size=\"15\">flopsmon rating over time</text>\n", left);
  // The axis is in GFLOPS, the text, JSON and CSV in kflops: said once, where the plot begins.
  put("<text class=\"units\" x=\"%d\" y=\"24\" text-anchor=\"end\" fill=\"#555\">rating in "
      "GFLOPS; 1 GFLOPS = 10\u2076 kflops, the unit of the text, JSON and CSV outputs</text>\n",
      left + pw);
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
  // Each row of strips named in the margin, beside the inputs' rows it spans.
  auto row_name = [&](bool any, int row_top, int height, const char* name) {
    if (any)
      put("<text class=\"row-name\" x=\"%d\" y=\"%d\" text-anchor=\"end\" font-size=\"10\" "
          "fill=\"#555\">%s</text>\n",
          left - 6, row_top + std::max(height / 2 + 4, 10), name);
  };
  row_name(any_slowdown, slow_top, slow_pitch * inputs, "slowdown");
  row_name(any_misbooked, misbooked_top, count_pitch * inputs, "misbooked");
  row_name(any_unrated, unrated_top, count_pitch * inputs, "unrated");
  row_name(any_share && any_starvation, starve_top, strip * inputs, "starvation");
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
    const SeriesLayout& S = L.series[k];
    const int row = static_cast<int>(k);
    for (const auto& [a, b] : S.slowdowns)
      put("<rect class=\"slowdown\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" "
          "fill=\"%s\"/>\n",
          a, slow_top + slow_pitch * row, b - a, slow_pitch - 2, colour);
    // A near miss outlined only, inside the slowdown row: the detector looked and said no.
    for (const auto& [a, b] : S.near_misses)
      put("<rect class=\"near-miss\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%d\" "
          "fill=\"none\" stroke=\"%s\" stroke-dasharray=\"3 2\"/>\n",
          a + 0.5, slow_top + slow_pitch * row + 0.5, std::max(b - a - 1, 1.0), slow_pitch - 3,
          colour);
    for (const Label& r : S.ratios)
      put("<text class=\"ratio\" x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" font-size=\"10\" "
          "fill=\"white\">%s</text>\n",
          r.x, slow_top + slow_pitch * row + slow_pitch - 4, r.text.c_str());
    for (const auto& piece : S.pieces) {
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
    // Over the line, so it shows where the level sits against it.
    // Over the line, on a white edge that keeps it apart from the line's own colour.
    if (!S.baselines.empty()) {
      std::string d;
      for (const Level& l : S.baselines) {
        std::snprintf(buf, sizeof buf, "M%.1f %.1fH%.1f", l.a, L.y(l.gflops), l.b);
        d += buf;
      }
      o += "<path fill=\"none\" stroke=\"white\" stroke-opacity=\"0.8\" stroke-width=\"4\" d=\"" +
           d + "\"/>\n<path class=\"baseline\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\" d=\"" + d + "\"/>\n";
    }
    for (const auto& [a, b] : S.starvations)
      put("<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", a,
          starve_top + strip * row, b - a, strip - 2, colour);
    for (const auto& piece : S.share) {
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
    // One path for all of an input's marks of a kind, a bar per column rising from the bottom
    // of its row, taller for more on a log scale up to the most in any column.
    auto counts = [&](const std::vector<CountMark>& ms, const char* kind, int row_top, long most) {
      if (ms.empty()) return;
      const int from = row_top + count_pitch * (row + 1);
      o += "<path class=\"" + std::string(kind) + "\" fill=\"none\" stroke=\"" + colour + "\" d=\"";
      for (const CountMark& u : ms) {
        const double h = most <= 1
                             ? count_height
                             : 3 + (count_height - 3) * std::log(static_cast<double>(u.count)) /
                                       std::log(static_cast<double>(most));
        put("M%.1f %dv-%.0f", u.x, from, h);
      }
      o += "\"/>\n";
    };
    counts(S.misbooked, "misbooked", misbooked_top, most_misbooked);
    counts(S.unrated, "unrated", unrated_top, most_unrated);
    // Restarts filled, clock steps hollow and pointing the way the clock went; a dashed line
    // up through the rating area shows what the runs did there.
    for (const AxisEvent what : {AxisEvent::kRestart, AxisEvent::kStepForward, AxisEvent::kStepBack,
                                 AxisEvent::kLevelChange}) {
      std::string marks, guides;
      for (const AxisMark& m : S.axis) {
        if (m.what != what) continue;
        std::snprintf(buf, sizeof buf, "M%.1f %dv%d", m.x, top, ph);
        guides += buf;
        if (what == AxisEvent::kRestart)
          std::snprintf(buf, sizeof buf, "M%.1f %dl4 8h-8z", m.x, axis_top + 1);
        else if (what == AxisEvent::kStepForward)
          std::snprintf(buf, sizeof buf, "M%.1f %dl7 4l-7 4z", m.x - 3.5, axis_top + 1);
        else if (what == AxisEvent::kStepBack)
          std::snprintf(buf, sizeof buf, "M%.1f %dl-7 4l7 4z", m.x + 3.5, axis_top + 1);
        else
          std::snprintf(buf, sizeof buf, "M%.1f %dl4 4l-4 4l-4 -4z", m.x, axis_top + 1);
        marks += buf;
      }
      if (marks.empty()) continue;
      const char* kind = what == AxisEvent::kRestart       ? "restart"
                         : what == AxisEvent::kLevelChange ? "level-change"
                                                           : "clock-step";
      o += "<path fill=\"none\" stroke=\"" + std::string(colour) +
           "\" stroke-opacity=\"0.6\" stroke-dasharray=\"2 3\" d=\"" + guides + "\"/>\n";
      o += "<path class=\"" + std::string(kind) + "\" fill=\"" +
           (what == AxisEvent::kRestart || what == AxisEvent::kLevelChange ? std::string(colour)
                                                                           : "white") +
           "\" stroke=\"" + colour + "\" d=\"" + marks + "\"/>\n";
    }
  }
  // A fixed baseline is one for every input: its value said once, at its right end.
  if (rule.baseline > 0 && any_baseline)
    put("<text class=\"baseline-value\" x=\"%d\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\" "
        "fill=\"#333\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">--baseline "
        "%s GFLOPS</text>\n",
        left + pw - 4, L.y(rule.baseline / 1e6) - 4,
        format_number("%g", rule.baseline / 1e6).c_str());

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
  // A swatch per input that has any of what the entry explains, then the entry's text after
  // them all.
  auto swatches = [&](auto has, auto draw) {
    int x = left;
    for (size_t k = 0; k < L.series.size(); k++) {
      if (!has(L.series[k])) continue;
      x = draw(x, kColours[k % 8]);
    }
    return std::max(x, left + 18) + 8;
  };
  if (any_baseline) {
    const int x = swatches([](const SeriesLayout& s) { return !s.baselines.empty(); },
                           [&](int at, const char* colour) {
                             put("<path stroke=\"%s\" stroke-width=\"1.5\" "
                                 "stroke-dasharray=\"6 4\" d=\"M%d %dh16\"/>",
                                 colour, at, y - 4);
                             return at + 20;
                           });
    if (rule.baseline > 0)
      put("<text x=\"%d\" y=\"%d\">dashed: the baseline given, %s kflops</text>\n", x, y,
          format_number("%.0f", rule.baseline).c_str());
    else
      put("<text x=\"%d\" y=\"%d\">dashed: the normal level each slowdown was measured against, "
          "and the latest normal level over the last %g s</text>\n",
          x, y, rule.min_seconds);
    y += 18;
  }
  if (any_slowdown) {
    const int x = swatches([](const SeriesLayout& s) { return !s.slowdowns.empty(); },
                           [&](int at, const char* colour) {
                             put("<rect x=\"%d\" y=\"%d\" width=\"8\" height=\"%d\" "
                                 "fill=\"%s\"/>",
                                 at, y - 10, slow_pitch - 2, colour);
                             return at + 10;
                           });
    put("<text x=\"%d\" y=\"%d\">strip under the axis: a slowdown of that input, the level at "
        "least %g%% below the baseline for at least %g s%s</text>\n",
        x, y, rule.min_drop * 100, rule.min_seconds,
        any_ratio ? "; on it, its ratio: level over baseline" : "");
    y += 18;
  }
  if (any_near_miss) {
    const int x = swatches([](const SeriesLayout& s) { return !s.near_misses.empty(); },
                           [&](int at, const char* colour) {
                             put("<rect x=\"%d.5\" y=\"%d.5\" width=\"7\" height=\"%d\" "
                                 "fill=\"none\" stroke=\"%s\" stroke-dasharray=\"3 2\"/>",
                                 at, y - 10, slow_pitch - 3, colour);
                             return at + 10;
                           });
    put("<text x=\"%d\" y=\"%d\">outlined in that strip: a near miss, as deep but short of the "
        "significance a slowdown needs</text>\n",
        x, y);
    y += 18;
  }
  auto count_entry = [&](bool any, const char* kind, const char* what, long most,
                         const std::vector<CountMark> SeriesLayout::*marks) {
    if (!any) return;
    const int x = swatches([&](const SeriesLayout& s) { return !(s.*marks).empty(); },
                           [&](int at, const char* colour) {
                             put("<path stroke=\"%s\" d=\"M%d.5 %dv-7\"/>", colour, at, y);
                             return at + 4;
                           });
    put("<text x=\"%d\" y=\"%d\">strip \"%s\": %s, taller for more in a pixel column (at most "
        "%ld)</text>\n",
        x, y, kind, what, most);
    y += 18;
  };
  count_entry(any_misbooked, "misbooked",
              "runs whose rating is not the speed (user time under 3/4 of the CPU clock)",
              most_misbooked, &SeriesLayout::misbooked);
  count_entry(any_unrated, "unrated", "runs rated -2147483648 (no rating)", most_unrated,
              &SeriesLayout::unrated);
  if (any_share) {
    put("<text x=\"%d\" y=\"%d\">lower panel: CPU share (CPU-clock time over wall-clock time) of "
        "%g-s spans, their median in each pixel column%s</text>\n",
        left, y, PlotLayout::kShareSpan, any_share_band ? " and the 5th to 95th percentile" : "");
    y += 18;
  }
  if (any_share && any_starvation) {
    const int x = swatches([](const SeriesLayout& s) { return !s.starvations.empty(); },
                           [&](int at, const char* colour) {
                             put("<rect x=\"%d\" y=\"%d\" width=\"8\" height=\"%d\" "
                                 "fill=\"%s\"/>",
                                 at, y - 8, strip - 2, colour);
                             return at + 10;
                           });
    put("<text x=\"%d\" y=\"%d\">strip under the share: a starvation of that input, the share "
        "below %g times its baseline for at least %g s</text>\n",
        x, y, starving.min_share, starving.min_seconds);
    y += 18;
  }
  auto has_axis = [](const SeriesLayout& s, std::initializer_list<AxisEvent> kinds) {
    for (const AxisMark& m : s.axis)
      for (const AxisEvent k : kinds)
        if (m.what == k) return true;
    return false;
  };
  if (any_restart) {
    const int x =
        swatches([&](const SeriesLayout& s) { return has_axis(s, {AxisEvent::kRestart}); },
                 [&](int at, const char* colour) {
                   put("<path fill=\"%s\" d=\"M%d %dl4 8h-8z\"/>", colour, at + 4, y - 9);
                   return at + 10;
                 });
    put("<text x=\"%d\" y=\"%d\">on the time axis, filled: a restart of that input (a new "
        "process), dotted up through the rating</text>\n",
        x, y);
    y += 18;
  }
  if (any_step) {
    const int x = swatches(
        [&](const SeriesLayout& s) {
          return has_axis(s, {AxisEvent::kStepForward, AxisEvent::kStepBack});
        },
        [&](int at, const char* colour) {
          put("<path fill=\"white\" stroke=\"%s\" d=\"M%d %dl7 4l-7 4z\"/>", colour, at, y - 9);
          return at + 10;
        });
    put("<text x=\"%d\" y=\"%d\">on the time axis, hollow: the wall clock of that input set "
        "forward or back, pointing that way; the runs before it are drawn moved by the "
        "step</text>\n",
        x, y);
    y += 18;
  }
  if (any_level_change) {
    const int x =
        swatches([&](const SeriesLayout& s) { return has_axis(s, {AxisEvent::kLevelChange}); },
                 [&](int at, const char* colour) {
                   put("<path fill=\"%s\" d=\"M%d %dl4 4l-4 4l-4 -4z\"/>", colour, at + 4, y - 9);
                   return at + 10;
                 });
    put("<text x=\"%d\" y=\"%d\">on the time axis, a diamond: the level of that input changed "
        "for good there (faster, or another host after a restart), no slowdown</text>\n",
        x, y);
    y += 18;
  }
  const int height = y;
  std::string head;
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n"
                "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n",
                PlotLayout::kWidth, height, PlotLayout::kWidth, height, PlotLayout::kWidth, height);
  head = buf;
  return head + o + "</svg>\n";
}

}  // namespace report
