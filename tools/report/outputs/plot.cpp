// The plot: its layout from the inputs' runs and events, then that layout drawn as SVG.
#include "plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "escape.hpp"
#include "event_kinds.hpp"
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

// The series' lists, empty where the series leaves them out.
const Runs& runs_of(const PlotSeries& series) {
  static const Runs none;
  return series.runs != nullptr ? *series.runs : none;
}

template <typename T>
const std::vector<T>& listed(const std::vector<T>* list) {
  static const std::vector<T> none;
  return list != nullptr ? *list : none;
}

int64_t origin_of(const PlotSeries& series) {
  int64_t origin = INT64_MAX;
  const Runs& runs = runs_of(series);
  if (!runs.empty()) origin = runs.front().stamp;
  for (const std::vector<int64_t>* stamps : {series.unrated, series.misbooked})
    if (stamps != nullptr && !stamps->empty()) origin = std::min(origin, stamps->front());
  return origin;
}

// The pixel column of t, seconds on the axis. The last run ends exactly at t1; it belongs to
// the last column, not to one of its own.
long column_of(const PlotLayout& layout, double t) {
  const double seconds_per_column = (layout.t1 - layout.t0) / PlotLayout::kPlotWidth;
  const auto c = static_cast<long>(std::floor((t - layout.t0) / seconds_per_column));
  return std::clamp(c, 0L, static_cast<long>(PlotLayout::kPlotWidth - 1));
}

// Pixel x of a stamp of a series whose stamps count from origin.
double x_of(const PlotLayout& layout, int64_t stamp, int64_t origin) {
  return layout.x(static_cast<double>(stamp - origin));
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
void layout_share(const PlotLayout& layout, const ShareSeries& shares, int64_t origin,
                  SeriesLayout& drawn) {
  const std::deque<ShareSpan> spans = share_spans(shares, PlotLayout::kShareSpan);
  auto middle = [&](const ShareSpan& s) {
    return static_cast<double>(s.start_stamp + s.end_stamp) / 2 - static_cast<double>(origin);
  };
  auto column_of_span = [&](const ShareSpan& s) { return column_of(layout, middle(s)); };
  std::vector<Column> piece;
  std::vector<double> in_column;
  for (size_t i = 0; i < spans.size();) {
    // Within a segment each span starts where the last ended, even across a pause: a process
    // that got no CPU for a while is what this panel is for. A column takes all the spans
    // whose middle falls in it, so the marks stay one per column however often the process
    // restarted; the line breaks between columns where it did.
    if (i > 0 && !piece.empty() && spans[i].segment != spans[i - 1].segment) {
      drawn.share.push_back(std::move(piece));
      piece.clear();
    }
    const long c = column_of_span(spans[i]);
    in_column.clear();
    size_t j = i;
    for (; j < spans.size() && column_of_span(spans[j]) == c; j++)
      in_column.push_back(std::min(1.0, spans[j].share()));
    std::sort(in_column.begin(), in_column.end());
    piece.push_back({layout.x((middle(spans[i]) + middle(spans[j - 1])) / 2),
                     percentile<double>(in_column, 0.05), percentile<double>(in_column, 0.5),
                     percentile<double>(in_column, 0.95)});
    i = j;
  }
  if (!piece.empty()) drawn.share.push_back(std::move(piece));
}

// Each series' run times on the axis, and the stamp its times count from: its first run's on
// a relative plot, else 0.
struct SeriesTimes {
  std::vector<double> runs;
  int64_t origin;
};

// The times of every series, and the axis's span set on layout: it covers whole seconds, from
// the start of the first one to the end of the last.
std::vector<SeriesTimes> place_on_axis(const std::vector<PlotSeries>& series, bool relative,
                                       PlotLayout& layout) {
  std::vector<SeriesTimes> placed;
  double t0 = INFINITY, t1 = -INFINITY;
  for (const PlotSeries& s : series) {
    const Runs& runs = runs_of(s);
    const int64_t origin = relative ? origin_of(s) : 0;
    SeriesTimes times{spread_times(runs), origin == INT64_MAX ? 0 : origin};
    if (!runs.empty()) {
      t0 = std::min(t0, static_cast<double>(runs.front().stamp - times.origin));
      t1 = std::max(t1, static_cast<double>(runs.back().stamp - times.origin) + 1);
    }
    for (double& t : times.runs) t -= static_cast<double>(times.origin);
    for (const std::vector<int64_t>* stamps : {s.unrated, s.misbooked}) {
      if (stamps == nullptr || stamps->empty()) continue;
      t0 = std::min(t0, static_cast<double>(stamps->front() - times.origin));
      t1 = std::max(t1, static_cast<double>(stamps->back() - times.origin) + 1);
    }
    placed.push_back(std::move(times));
  }
  if (!std::isfinite(t0)) t0 = 0, t1 = 1;
  if (t1 - t0 < 1) t1 = t0 + 1;
  layout.t0 = relative ? 0 : t0;
  layout.t1 = t1;
  return placed;
}

// The rating per pixel column, broken where the stream paused; returns the highest 95th
// percentile of a column.
double layout_rating(const PlotLayout& layout, const Runs& runs, const std::vector<double>& times,
                     SeriesLayout& drawn) {
  const double seconds_per_column = (layout.t1 - layout.t0) / PlotLayout::kPlotWidth;
  // A pause of more than this between two runs breaks the line.
  const double pause = std::max(10.0, 3 * seconds_per_column);
  double highest = 0;
  std::vector<Column> piece;
  std::vector<double> in_column;
  size_t previous = 0;  // where the piece's last column starts
  for (size_t i = 0; i < runs.size();) {
    const long c = column_of(layout, times[i]);
    size_t j = i;
    while (j < runs.size() && column_of(layout, times[j]) == c) j++;
    if (i > 0 && times[i] - times[i - 1] > pause && !piece.empty()) {
      drawn.pieces.push_back(std::move(piece));
      piece.clear();
    }
    // The last column of a series may hold only the few runs of its last second; a median
    // of those would be a spike at the edge, so they join the column before.
    size_t from = i;
    if (j == runs.size() && !piece.empty() && 2 * (j - i) < i - previous) {
      from = previous;
      piece.pop_back();
    }
    in_column.clear();
    for (size_t r = from; r < j; r++) in_column.push_back(runs.rating(r) / 1e6);
    std::sort(in_column.begin(), in_column.end());
    const Column column{layout.x(times[from] + (times[j - 1] - times[from]) / 2),
                        percentile<double>(in_column, 0.05), percentile<double>(in_column, 0.5),
                        percentile<double>(in_column, 0.95)};
    highest = std::max(highest, column.p95);
    piece.push_back(column);
    previous = from;
    i = j;
  }
  if (!piece.empty()) drawn.pieces.push_back(std::move(piece));
  return highest;
}

// Unrated and misbooked runs leave no gap in the line (the machine was running); each column
// that holds some gets one mark of each kind with their count.
void count_marks(const PlotLayout& layout, const std::vector<int64_t>* stamps, int64_t origin,
                 std::vector<CountMark>& marks) {
  if (stamps == nullptr) return;
  std::vector<long> in_column(PlotLayout::kPlotWidth);
  for (int64_t stamp : *stamps)
    in_column[column_of(layout, static_cast<double>(stamp - origin) + 0.5)]++;
  for (int c = 0; c < PlotLayout::kPlotWidth; c++)
    if (in_column[c] > 0) marks.push_back({PlotLayout::kLeft + c + 0.5, in_column[c]});
}

// The pixel span of an event, a pixel wide at least; its end stamp's second taken in where
// its kind says the event lasts through it.
std::pair<double, double> event_span(const PlotLayout& layout, const Event& event,
                                     const KindShow& kind, int64_t origin) {
  const double a = x_of(layout, event.start_stamp, origin);
  const double b = kind.last_second ? layout.x(static_cast<double>(event.end_stamp - origin) + 1)
                                    : x_of(layout, event.end_stamp, origin);
  return std::pair{a, std::max(b, a + 1)};
}

// The strips and outlines of each kind, and the figures on those of one event wide enough.
void layout_events(const PlotLayout& layout, const PlotSeries& series, int64_t origin,
                   SeriesLayout& drawn) {
  const std::vector<Event>& all = listed(series.events);
  for (const KindShow& kind : event_kinds()) {
    if (kind.mark == PlotMark::kAxis) continue;
    std::vector<const Event*> events;
    for (const Event& e : all)
      if (e.kind == kind.kind) events.push_back(&e);
    auto span = [&](size_t e) { return event_span(layout, *events[e], kind, origin); };
    const FigureShow* label =
        kind.plot_label != nullptr ? figure_show(kind, kind.plot_label) : nullptr;
    for (size_t e = 0; e < events.size(); e++) {
      const auto [a, b] = span(e);
      add_span(drawn.spans[static_cast<size_t>(kind.kind)], a, b);
      if (label == nullptr) continue;
      // Its figure, where its strip is its own (no neighbour joined it) and wide enough.
      const bool alone = (e == 0 || span(e - 1).second + 1 < a) &&
                         (e + 1 == events.size() || b + 1 < span(e + 1).first);
      if (alone && b - a >= PlotLayout::kRatioWidth)
        drawn.labels.push_back({(a + b) / 2, figure_text(*events[e], *label)});
    }
  }
}

// The baseline: a fixed one across the input; else the one each slowdown was measured
// against, over it, and the recent normal level over the span the current level is taken
// from. The detector knows no other.
void layout_baselines(const PlotLayout& layout, const PlotSeries& series, int64_t origin,
                      const SlowdownRule& rule, SeriesLayout& drawn) {
  const Runs& runs = runs_of(series);
  if (rule.baseline > 0 && !runs.empty()) {
    add_level(drawn.baselines, x_of(layout, runs.front().stamp, origin),
              layout.x(static_cast<double>(runs.back().stamp - origin) + 1), rule.baseline);
  } else if (rule.baseline <= 0) {
    bool on = false;  // an event with a level reaches the end: the level now is its own
    for (const Event& event : listed(series.events)) {
      const KindShow& kind = show(event.kind);
      const double* level = kind.plot_level != nullptr ? event.find(kind.plot_level) : nullptr;
      if (level == nullptr) continue;
      on = on || event.ongoing;
      const auto [a, b] = event_span(layout, event, kind, origin);
      add_level(drawn.baselines, a, b, *level);
    }
    if (!on && series.baseline_now > 0 && !runs.empty()) {
      // That span starts after the last slowdown, as add_level starts it where the last
      // slowdown's baseline ends.
      const int64_t now = runs.back().stamp;
      const double from = static_cast<double>(now) - rule.min_seconds + 1;
      const double a = layout.x(from - static_cast<double>(origin));
      const double b = layout.x(static_cast<double>(now - origin) + 1);
      if (a < b) add_level(drawn.baselines, a, b, series.baseline_now);
    }
  }
}

// Restarts, clock steps and level changes, at most one mark of each kind a column. Their
// stamps lie on the runs' timeline: the summary re-bases them at clock steps.
void layout_axis_marks(const PlotLayout& layout, const PlotSeries& series, int64_t origin,
                       SeriesLayout& drawn) {
  std::vector<char> seen(kAxisEvents * PlotLayout::kPlotWidth, 0);
  auto mark = [&](int64_t stamp, AxisEvent what) {
    const double at = static_cast<double>(stamp - origin);
    const long c = column_of(layout, at);
    char& marked = seen[static_cast<size_t>(kAxisEvents * c + static_cast<int>(what))];
    if (marked) return;
    marked = 1;
    drawn.axis.push_back({layout.x(std::clamp(at, layout.t0, layout.t1)), what});
  };
  for (const RestartAt& restart : listed(series.restarts)) mark(restart.stamp, AxisEvent::kRestart);
  for (const ClockStep& step : listed(series.clock_steps))
    mark(step.stamp, step.seconds > 0 ? AxisEvent::kStepForward : AxisEvent::kStepBack);
  for (const Event& event : listed(series.events))
    if (show(event.kind).mark == PlotMark::kAxis) mark(event.start_stamp, AxisEvent::kLevelChange);
}

// The rating axis up to a little above highest (GFLOPS), the time axis's ticks and its title.
void layout_axes(PlotLayout& layout, double highest, bool relative) {
  if (highest <= 0) highest = 1;
  const double ystep = nice_step(highest, 5);
  layout.top = std::ceil(highest * 1.05 / ystep) * ystep;
  for (double v = 0; v <= layout.top + ystep / 2; v += ystep)
    layout.yticks.push_back({layout.y(v), format_number(ystep < 1 ? "%.1f" : "%.0f", v)});
  for (const auto& [t, label] : time_ticks(layout.t0, layout.t1, relative))
    layout.xticks.push_back({layout.x(t), label});
  if (relative) {
    layout.xtitle = "time since each input's first run";
  } else {
    const auto a = static_cast<int64_t>(layout.t0), b = static_cast<int64_t>(layout.t1);
    const std::string da = format_utc(a, "%Y-%m-%d"), db = format_utc(b - 1, "%Y-%m-%d");
    layout.xtitle = "time (UTC), " + (da == db ? da : da + " to " + db);
  }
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
  PlotLayout layout;
  const std::vector<SeriesTimes> times = place_on_axis(series, relative, layout);
  double highest = 0;  // GFLOPS, of the bands and the baselines
  for (size_t k = 0; k < series.size(); k++) {
    const int64_t origin = times[k].origin;
    SeriesLayout drawn;
    highest = std::max(highest, layout_rating(layout, runs_of(series[k]), times[k].runs, drawn));
    count_marks(layout, series[k].unrated, origin, drawn.unrated);
    count_marks(layout, series[k].misbooked, origin, drawn.misbooked);
    layout_events(layout, series[k], origin, drawn);
    layout_baselines(layout, series[k], origin, rule, drawn);
    for (const Level& level : drawn.baselines) highest = std::max(highest, level.gflops);
    layout_axis_marks(layout, series[k], origin, drawn);
    if (series[k].shares != nullptr) layout_share(layout, *series[k].shares, origin, drawn);
    layout.series.push_back(std::move(drawn));
  }
  layout_axes(layout, highest, relative);
  return layout;
}

namespace {

// One printf-formatted piece of the SVG; every piece is well under the buffer's 512 bytes.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
  char piece[512];
  std::snprintf(piece, sizeof piece, format, args...);
  return piece;
}

template <typename... Args>
void append(std::string& svg, const char* format, Args... args) {
  svg += formatted(format, args...);
}

const char* colour_of(size_t input) {
  return kColours[input % 8];
}

// What any input draws: it decides the rows under the axis and the legend's entries.
struct PlotContents {
  bool unrated = false, misbooked = false, band = false, share = false, share_band = false,
       label = false, baseline = false, restart = false, step = false, level_change = false;
  std::array<bool, kEventKinds> kind{};       // any strip or outline of that kind
  long most_unrated = 0, most_misbooked = 0;  // runs in a column
  bool has(const KindShow& k) const { return kind[static_cast<size_t>(k.kind)]; }
  // Any strip or outline in the row under the rating.
  bool rating_row() const {
    for (const KindShow& k : event_kinds())
      if ((k.mark == PlotMark::kStrip || k.mark == PlotMark::kOutline) && has(k)) return true;
    return false;
  }
  bool share_row() const {
    for (const KindShow& k : event_kinds())
      if (k.mark == PlotMark::kShareStrip && has(k)) return true;
    return false;
  }
};

PlotContents contents_of(const PlotLayout& layout) {
  PlotContents any;
  for (const SeriesLayout& s : layout.series) {
    any.unrated = any.unrated || !s.unrated.empty();
    any.misbooked = any.misbooked || !s.misbooked.empty();
    for (size_t k = 0; k < kEventKinds; k++) any.kind[k] = any.kind[k] || !s.spans[k].empty();
    any.label = any.label || !s.labels.empty();
    any.baseline = any.baseline || !s.baselines.empty();
    for (const CountMark& u : s.unrated) any.most_unrated = std::max(any.most_unrated, u.count);
    for (const CountMark& m : s.misbooked)
      any.most_misbooked = std::max(any.most_misbooked, m.count);
    for (const auto& piece : s.pieces)
      for (const Column& c : piece) any.band = any.band || layout.y(c.p5) - layout.y(c.p95) >= 1;
    any.share = any.share || !s.share.empty();
    for (const auto& piece : s.share)
      for (const Column& c : piece)
        any.share_band = any.share_band || (c.p95 - c.p5) * PlotLayout::kShareHeight >= 1;
    for (const AxisMark& m : s.axis) {
      any.restart = any.restart || m.what == AxisEvent::kRestart;
      any.step = any.step || m.what == AxisEvent::kStepForward || m.what == AxisEvent::kStepBack;
      any.level_change = any.level_change || m.what == AxisEvent::kLevelChange;
    }
  }
  return any;
}

// The rows under the rating area, top to bottom, each a row per input and only when something
// is in it: the slowdowns, tall enough for their ratio; the misbooked and the unrated runs,
// apart from the rating area, so no mark of theirs can pass for a line clipped at an edge of
// the axis; then the share panel and its starvations; then the restarts and clock steps, on
// the time axis. Each is the pixel y its row starts at.
struct PlotRows {
  static constexpr int kStrip = 7, kSlowPitch = 13, kCountPitch = 9, kCountHeight = 7,
                       kAxisRow = 12, kShareHeight = PlotLayout::kShareHeight;
  int events, misbooked, unrated, share, share_events, axis, ticks, legend;
  double share_y(double share_value) const {
    return this->share + kShareHeight - share_value * kShareHeight;
  }
};

PlotRows stack_rows(const PlotContents& any, int inputs) {
  PlotRows rows;
  int next = PlotLayout::kTop + PlotLayout::kPlotHeight + 3;
  auto take = [&](bool present, int height) {
    const int at = next;
    if (present) next += height;
    return at;
  };
  rows.events = take(any.rating_row(), PlotRows::kSlowPitch * inputs);
  rows.misbooked = take(any.misbooked, PlotRows::kCountPitch * inputs + 2);
  rows.unrated = take(any.unrated, PlotRows::kCountPitch * inputs + 2);
  rows.share = take(any.share, 12) + (any.share ? 12 : 0);
  take(any.share, PlotRows::kShareHeight + 3);
  rows.share_events = take(any.share && any.share_row(), PlotRows::kStrip * inputs);
  rows.axis = take(any.restart || any.step || any.level_change, PlotRows::kAxisRow);
  rows.ticks = next + 13;
  rows.legend = rows.ticks + 40;
  return rows;
}

// The title, the two axes with their ticks and titles, the share panel's frame and the names
// of the rows of strips.
void draw_frame(std::string& svg, const PlotLayout& layout, const PlotContents& any,
                const PlotRows& rows, int inputs) {
  const int left = PlotLayout::kLeft, top = PlotLayout::kTop, width = PlotLayout::kPlotWidth,
            height = PlotLayout::kPlotHeight, share_height = PlotRows::kShareHeight;
  append(svg, "<text x=\"%d\" y=\"24\" font-size=\"15\">flopsmon rating over time</text>\n", left);
  // The axis is in GFLOPS, the text, JSON and CSV in kflops: said once, where the plot begins.
  append(svg,
         "<text class=\"units\" x=\"%d\" y=\"24\" text-anchor=\"end\" fill=\"#555\">rating in "
         "GFLOPS; 1 GFLOPS = 10\u2076 kflops, the unit of the text, JSON and CSV outputs</text>\n",
         left + width);
  for (const Tick& t : layout.yticks)
    append(svg,
           "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n<text x=\"%d\" "
           "y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
           left, left + width, t.at, t.at, left - 6, t.at + 4, t.label.c_str());
  for (const Tick& t : layout.xticks) {
    append(svg,
           "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#ddd\"/>\n<text x=\"%.1f\" "
           "y=\"%d\" text-anchor=\"middle\">%s</text>\n",
           t.at, t.at, top, top + height, t.at, rows.ticks, t.label.c_str());
    if (any.share)
      append(svg, "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#ddd\"/>\n", t.at,
             t.at, rows.share, rows.share + share_height);
  }
  append(svg,
         "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"black\"/>\n",
         left, top, width, height);
  // Each row of strips named in the margin, beside the inputs' rows it spans.
  auto row_name = [&](bool present, int row_top, int row_height, const char* name) {
    if (present)
      append(svg,
             "<text class=\"row-name\" x=\"%d\" y=\"%d\" text-anchor=\"end\" font-size=\"10\" "
             "fill=\"#555\">%s</text>\n",
             left - 6, row_top + std::max(row_height / 2 + 4, 10), name);
  };
  for (const KindShow& k : event_kinds())
    if ((k.mark == PlotMark::kStrip || k.mark == PlotMark::kOutline) && k.row_name != nullptr)
      row_name(any.has(k), rows.events, PlotRows::kSlowPitch * inputs, k.row_name);
  row_name(any.misbooked, rows.misbooked, PlotRows::kCountPitch * inputs, "misbooked");
  row_name(any.unrated, rows.unrated, PlotRows::kCountPitch * inputs, "unrated");
  for (const KindShow& k : event_kinds())
    if (k.mark == PlotMark::kShareStrip && k.row_name != nullptr)
      row_name(any.share && any.has(k), rows.share_events, PlotRows::kStrip * inputs, k.row_name);
  if (any.share) {
    for (double v : {0.0, 0.5, 1.0})
      append(svg,
             "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n<text x=\"%d\" "
             "y=\"%.1f\" text-anchor=\"end\">%.1f</text>\n",
             left, left + width, rows.share_y(v), rows.share_y(v), left - 6, rows.share_y(v) + 4,
             v);
    append(svg,
           "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"black\"/>\n",
           left, rows.share, width, share_height);
    append(svg,
           "<text transform=\"translate(22 %d) rotate(-90)\" text-anchor=\"middle\">CPU "
           "share</text>\n",
           rows.share + share_height / 2);
  }
  svg += "<text x=\"" + std::to_string(left + width / 2) + "\" y=\"" +
         std::to_string(rows.ticks + 20) + "\" text-anchor=\"middle\">" + xml_text(layout.xtitle) +
         "</text>\n";
  append(svg,
         "<text transform=\"translate(22 %d) rotate(-90)\" text-anchor=\"middle\">rating "
         "(GFLOPS)</text>\n",
         top + height / 2);
}

// The class attribute of a kind's marks, "" for none.
std::string css_class(const KindShow& k) {
  return k.css != nullptr ? "class=\"" + std::string(k.css) + "\" " : "";
}

// An input's events in its row of the strip under the rating: the strips filled, the
// outlines after them (near misses: the detector looked and said no), then the figures on them.
void draw_event_row(std::string& svg, const SeriesLayout& drawn, const char* colour, int row_top) {
  const int pitch = PlotRows::kSlowPitch;
  for (const PlotMark mark : {PlotMark::kStrip, PlotMark::kOutline})
    for (const KindShow& k : event_kinds()) {
      if (k.mark != mark) continue;
      const std::string css = css_class(k);
      for (const auto& [a, b] : drawn.spans_of(k.kind))
        if (mark == PlotMark::kStrip)
          append(svg, "<rect %sx=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
                 css.c_str(), a, row_top, b - a, pitch - 2, colour);
        else
          append(svg,
                 "<rect %sx=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%d\" fill=\"none\" "
                 "stroke=\"%s\" stroke-dasharray=\"3 2\"/>\n",
                 css.c_str(), a + 0.5, row_top + 0.5, std::max(b - a - 1, 1.0), pitch - 3, colour);
    }
  for (const Label& label : drawn.labels)
    append(svg,
           "<text class=\"ratio\" x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" font-size=\"10\" "
           "fill=\"white\">%s</text>\n",
           label.x, row_top + pitch - 4, label.text.c_str());
}

// A piece of two columns or more: its band from the 5th to the 95th percentile and its median
// line; y maps a value to a pixel.
template <typename ToPixel>
void draw_band(std::string& svg, const std::vector<Column>& piece, const char* colour, ToPixel y) {
  svg += "<polygon fill=\"" + std::string(colour) + "\" fill-opacity=\"0.25\" points=\"";
  for (const Column& c : piece) append(svg, "%.1f,%.1f ", c.x, y(c.p95));
  for (auto c = piece.rbegin(); c != piece.rend(); ++c) append(svg, "%.1f,%.1f ", c->x, y(c->p5));
  svg += "\"/>\n<polyline fill=\"none\" stroke=\"" + std::string(colour) +
         "\" stroke-width=\"1.3\" points=\"";
  for (const Column& c : piece) append(svg, "%.1f,%.1f ", c.x, y(c.median));
  svg += "\"/>\n";
}

// The rating as bands and lines, a lone column as its band's bar and a dot; then the baselines
// over the line, so it shows where the level sits against it, on a white edge that keeps them
// apart from the line's own colour.
void draw_rating(std::string& svg, const PlotLayout& layout, const SeriesLayout& drawn,
                 const char* colour) {
  auto y = [&](double gflops) { return layout.y(gflops); };
  for (const auto& piece : drawn.pieces) {
    if (piece.size() == 1) {
      const Column& c = piece[0];
      append(svg,
             "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
             "stroke-opacity=\"0.3\" stroke-width=\"3\"/>\n",
             c.x, c.x, y(c.p5), y(c.p95), colour);
      append(svg, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2\" fill=\"%s\"/>\n", c.x, y(c.median),
             colour);
      continue;
    }
    draw_band(svg, piece, colour, y);
  }
  if (drawn.baselines.empty()) return;
  std::string path;
  for (const Level& level : drawn.baselines)
    append(path, "M%.1f %.1fH%.1f", level.a, y(level.gflops), level.b);
  svg += "<path fill=\"none\" stroke=\"white\" stroke-opacity=\"0.8\" stroke-width=\"4\" d=\"" +
         path + "\"/>\n<path class=\"baseline\" fill=\"none\" stroke=\"" + colour +
         "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\" d=\"" + path + "\"/>\n";
}

// An input's events in its row of the strip under the share (starvations), and its CPU share
// in the lower panel.
void draw_share(std::string& svg, const SeriesLayout& drawn, const char* colour,
                const PlotRows& rows, int row) {
  for (const KindShow& k : event_kinds()) {
    if (k.mark != PlotMark::kShareStrip) continue;
    const std::string css = css_class(k);
    for (const auto& [a, b] : drawn.spans_of(k.kind))
      append(svg, "<rect %sx=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
             css.c_str(), a, rows.share_events + PlotRows::kStrip * row, b - a,
             PlotRows::kStrip - 2, colour);
  }
  auto y = [&](double share) { return rows.share_y(share); };
  for (const auto& piece : drawn.share) {
    if (piece.size() == 1) {
      append(svg, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2\" fill=\"%s\"/>\n", piece[0].x,
             y(piece[0].median), colour);
      continue;
    }
    draw_band(svg, piece, colour, y);
  }
}

// One path for all of an input's marks of a kind, a bar per column rising from the bottom of
// its row, taller for more on a log scale up to the most in any column.
void draw_counts(std::string& svg, const std::vector<CountMark>& marks, const char* kind,
                 const char* colour, int row_top, int row, long most) {
  if (marks.empty()) return;
  const int from = row_top + PlotRows::kCountPitch * (row + 1);
  const int full = PlotRows::kCountHeight;
  svg += "<path class=\"" + std::string(kind) + "\" fill=\"none\" stroke=\"" + colour + "\" d=\"";
  for (const CountMark& mark : marks) {
    const double height = most <= 1 ? full
                                    : 3 + (full - 3) * std::log(static_cast<double>(mark.count)) /
                                              std::log(static_cast<double>(most));
    append(svg, "M%.1f %dv-%.0f", mark.x, from, height);
  }
  svg += "\"/>\n";
}

// The kind of event the time axis marks as a diamond (level changes).
const KindShow& axis_kind() {
  for (const KindShow& k : event_kinds())
    if (k.mark == PlotMark::kAxis) return k;
  return event_kinds().front();
}

// Restarts filled, clock steps hollow and pointing the way the clock went, level changes as
// diamonds; a dashed line up through the rating area shows what the runs did there.
void draw_axis_marks(std::string& svg, const std::vector<AxisMark>& axis, const char* colour,
                     int axis_top) {
  for (const AxisEvent what : {AxisEvent::kRestart, AxisEvent::kStepForward, AxisEvent::kStepBack,
                               AxisEvent::kLevelChange}) {
    std::string marks, guides;
    for (const AxisMark& m : axis) {
      if (m.what != what) continue;
      guides += formatted("M%.1f %dv%d", m.x, PlotLayout::kTop, PlotLayout::kPlotHeight);
      if (what == AxisEvent::kRestart)
        marks += formatted("M%.1f %dl4 8h-8z", m.x, axis_top + 1);
      else if (what == AxisEvent::kStepForward)
        marks += formatted("M%.1f %dl7 4l-7 4z", m.x - 3.5, axis_top + 1);
      else if (what == AxisEvent::kStepBack)
        marks += formatted("M%.1f %dl-7 4l7 4z", m.x + 3.5, axis_top + 1);
      else
        marks += formatted("M%.1f %dl4 4l-4 4l-4 -4z", m.x, axis_top + 1);
    }
    if (marks.empty()) continue;
    const char* kind = what == AxisEvent::kRestart       ? "restart"
                       : what == AxisEvent::kLevelChange ? axis_kind().css
                                                         : "clock-step";
    svg += "<path fill=\"none\" stroke=\"" + std::string(colour) +
           "\" stroke-opacity=\"0.6\" stroke-dasharray=\"2 3\" d=\"" + guides + "\"/>\n";
    svg += "<path class=\"" + std::string(kind) + "\" fill=\"" +
           (what == AxisEvent::kRestart || what == AxisEvent::kLevelChange ? std::string(colour)
                                                                           : "white") +
           "\" stroke=\"" + colour + "\" d=\"" + marks + "\"/>\n";
  }
}

void draw_series(std::string& svg, const PlotLayout& layout, const PlotContents& any,
                 const PlotRows& rows) {
  for (size_t k = 0; k < layout.series.size(); k++) {
    const char* colour = colour_of(k);
    const SeriesLayout& drawn = layout.series[k];
    const int row = static_cast<int>(k);
    draw_event_row(svg, drawn, colour, rows.events + PlotRows::kSlowPitch * row);
    draw_rating(svg, layout, drawn, colour);
    draw_share(svg, drawn, colour, rows, row);
    draw_counts(svg, drawn.misbooked, "misbooked", colour, rows.misbooked, row, any.most_misbooked);
    draw_counts(svg, drawn.unrated, "unrated", colour, rows.unrated, row, any.most_unrated);
    draw_axis_marks(svg, drawn.axis, colour, rows.axis);
  }
}

// The legend, below the plot, a line at a time from y on.
struct Legend {
  std::string& svg;
  const PlotLayout& layout;
  int y;
  // A swatch per input that has any of what the entry explains; returns where the entry's
  // text starts, after them all.
  template <typename Has, typename Draw>
  int swatches(Has has, Draw draw) const {
    int x = PlotLayout::kLeft;
    for (size_t k = 0; k < layout.series.size(); k++) {
      if (!has(layout.series[k])) continue;
      x = draw(x, colour_of(k));
    }
    return std::max(x, PlotLayout::kLeft + 18) + 8;
  }
};

bool has_axis(const SeriesLayout& drawn, std::initializer_list<AxisEvent> kinds) {
  for (const AxisMark& m : drawn.axis)
    for (const AxisEvent k : kinds)
      if (m.what == k) return true;
  return false;
}

// One line per input, then how the rating is drawn.
void legend_inputs(Legend& legend, const std::vector<PlotSeries>& series, const PlotContents& any) {
  const int left = PlotLayout::kLeft;
  for (size_t k = 0; k < series.size(); k++, legend.y += 18) {
    const int y = legend.y;
    append(legend.svg,
           "<rect x=\"%d\" y=\"%d\" width=\"18\" height=\"8\" fill=\"%s\" fill-opacity=\"0.25\"/>"
           "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"1.3\"/>\n",
           left, y - 8, colour_of(k), left, left + 18, y - 4, y - 4, colour_of(k));
    legend.svg += "<text x=\"" + std::to_string(left + 26) + "\" y=\"" + std::to_string(y) + "\">" +
                  xml_text(series[k].name) + "</text>\n";
  }
  append(legend.svg,
         "<text x=\"%d\" y=\"%d\">line: median of the runs in each pixel column%s</text>\n", left,
         legend.y, any.band ? "; band: their 5th to 95th percentile" : "");
  legend.y += 18;
}

// A kind's entry: a swatch of its mark for each input that has any, then its words.
void legend_kind(Legend& legend, const KindShow& k, const EventRules& rules,
                 const PlotContents& any) {
  if (!any.has(k)) return;
  std::string& svg = legend.svg;
  const int x = legend.swatches(
      [&](const SeriesLayout& s) { return !s.spans_of(k.kind).empty(); },
      [&](int at, const char* colour) {
        if (k.mark == PlotMark::kOutline)
          append(svg,
                 "<rect x=\"%d.5\" y=\"%d.5\" width=\"7\" height=\"%d\" fill=\"none\" "
                 "stroke=\"%s\" stroke-dasharray=\"3 2\"/>",
                 at, legend.y - 10, PlotRows::kSlowPitch - 3, colour);
        else if (k.mark == PlotMark::kStrip)
          append(svg, "<rect x=\"%d\" y=\"%d\" width=\"8\" height=\"%d\" fill=\"%s\"/>", at,
                 legend.y - 10, PlotRows::kSlowPitch - 2, colour);
        else
          append(svg, "<rect x=\"%d\" y=\"%d\" width=\"8\" height=\"%d\" fill=\"%s\"/>", at,
                 legend.y - 8, PlotRows::kStrip - 2, colour);
        return at + 10;
      });
  svg += formatted("<text x=\"%d\" y=\"%d\">", x, legend.y) +
         xml_text(k.legend(rules, k.plot_label != nullptr && any.label)) + "</text>\n";
  legend.y += 18;
}

// The baselines, then the kinds of the row under the rating (slowdowns, near misses).
void legend_rating_row(Legend& legend, const EventRules& rules, const PlotContents& any) {
  const SlowdownRule& rule = rules.slowdown;
  std::string& svg = legend.svg;
  if (any.baseline) {
    const int x = legend.swatches([](const SeriesLayout& s) { return !s.baselines.empty(); },
                                  [&](int at, const char* colour) {
                                    append(svg,
                                           "<path stroke=\"%s\" stroke-width=\"1.5\" "
                                           "stroke-dasharray=\"6 4\" d=\"M%d %dh16\"/>",
                                           colour, at, legend.y - 4);
                                    return at + 20;
                                  });
    if (rule.baseline > 0)
      append(svg, "<text x=\"%d\" y=\"%d\">dashed: the baseline given, %s kflops</text>\n", x,
             legend.y, format_number("%.0f", rule.baseline).c_str());
    else
      append(svg,
             "<text x=\"%d\" y=\"%d\">dashed: the normal level each slowdown was measured "
             "against, and the latest normal level over the last %g s</text>\n",
             x, legend.y, rule.min_seconds);
    legend.y += 18;
  }
  for (const KindShow& k : event_kinds())
    if (k.mark == PlotMark::kStrip || k.mark == PlotMark::kOutline)
      legend_kind(legend, k, rules, any);
}

// The misbooked and unrated runs' strips, the share panel and the starvations.
void legend_counts_and_share(Legend& legend, const EventRules& rules, const PlotContents& any) {
  std::string& svg = legend.svg;
  auto count_entry = [&](bool present, const char* kind, const char* what, long most,
                         const std::vector<CountMark> SeriesLayout::*marks) {
    if (!present) return;
    const int x = legend.swatches([&](const SeriesLayout& s) { return !(s.*marks).empty(); },
                                  [&](int at, const char* colour) {
                                    append(svg, "<path stroke=\"%s\" d=\"M%d.5 %dv-7\"/>", colour,
                                           at, legend.y);
                                    return at + 4;
                                  });
    append(svg,
           "<text x=\"%d\" y=\"%d\">strip \"%s\": %s, taller for more in a pixel column (at most "
           "%ld)</text>\n",
           x, legend.y, kind, what, most);
    legend.y += 18;
  };
  count_entry(any.misbooked, "misbooked",
              "runs whose rating is not the speed (user time under 3/4 of the CPU clock)",
              any.most_misbooked, &SeriesLayout::misbooked);
  count_entry(any.unrated, "unrated", "runs rated -2147483648 (no rating)", any.most_unrated,
              &SeriesLayout::unrated);
  if (!any.share) return;
  append(svg,
         "<text x=\"%d\" y=\"%d\">lower panel: CPU share (CPU-clock time over wall-clock time) of "
         "%g-s spans, their median in each pixel column%s</text>\n",
         PlotLayout::kLeft, legend.y, PlotLayout::kShareSpan,
         any.share_band ? " and the 5th to 95th percentile" : "");
  legend.y += 18;
  for (const KindShow& k : event_kinds())
    if (k.mark == PlotMark::kShareStrip) legend_kind(legend, k, rules, any);
}

// What the time axis marks: restarts, clock steps, level changes.
void legend_axis(Legend& legend, const PlotContents& any) {
  std::string& svg = legend.svg;
  if (any.restart) {
    const int x = legend.swatches(
        [&](const SeriesLayout& s) { return has_axis(s, {AxisEvent::kRestart}); },
        [&](int at, const char* colour) {
          append(svg, "<path fill=\"%s\" d=\"M%d %dl4 8h-8z\"/>", colour, at + 4, legend.y - 9);
          return at + 10;
        });
    append(svg,
           "<text x=\"%d\" y=\"%d\">on the time axis, filled: a restart of that input (a new "
           "process), dotted up through the rating</text>\n",
           x, legend.y);
    legend.y += 18;
  }
  if (any.step) {
    const int x = legend.swatches(
        [&](const SeriesLayout& s) {
          return has_axis(s, {AxisEvent::kStepForward, AxisEvent::kStepBack});
        },
        [&](int at, const char* colour) {
          append(svg, "<path fill=\"white\" stroke=\"%s\" d=\"M%d %dl7 4l-7 4z\"/>", colour, at,
                 legend.y - 9);
          return at + 10;
        });
    append(svg,
           "<text x=\"%d\" y=\"%d\">on the time axis, hollow: the wall clock of that input set "
           "forward or back, pointing that way; the runs before it are drawn moved by the "
           "step</text>\n",
           x, legend.y);
    legend.y += 18;
  }
  if (!any.level_change) return;
  const KindShow& k = axis_kind();
  const int x =
      legend.swatches([&](const SeriesLayout& s) { return has_axis(s, {AxisEvent::kLevelChange}); },
                      [&](int at, const char* colour) {
                        append(svg, "<path fill=\"%s\" d=\"M%d %dl4 4l-4 4l-4 -4z\"/>", colour,
                               at + 4, legend.y - 9);
                        return at + 10;
                      });
  svg += formatted("<text x=\"%d\" y=\"%d\">", x, legend.y) + xml_text(k.legend({}, false)) +
         "</text>\n";
  legend.y += 18;
}

}  // namespace

std::string render_svg(const PlotLayout& layout, const std::vector<PlotSeries>& series,
                       const SlowdownRule& rule, const StarvationRule& starving) {
  const PlotContents any = contents_of(layout);
  const int inputs = static_cast<int>(series.size());
  const PlotRows rows = stack_rows(any, inputs);
  std::string body;
  draw_frame(body, layout, any, rows, inputs);
  draw_series(body, layout, any, rows);
  // A fixed baseline is one for every input: its value said once, at its right end.
  if (rule.baseline > 0 && any.baseline)
    append(body,
           "<text class=\"baseline-value\" x=\"%d\" y=\"%.1f\" text-anchor=\"end\" "
           "font-size=\"10\" fill=\"#333\" stroke=\"white\" stroke-width=\"3\" "
           "paint-order=\"stroke\">--baseline %s GFLOPS</text>\n",
           PlotLayout::kLeft + PlotLayout::kPlotWidth - 4, layout.y(rule.baseline / 1e6) - 4,
           format_number("%g", rule.baseline / 1e6).c_str());
  Legend legend{body, layout, rows.legend};
  legend_inputs(legend, series, any);
  const EventRules rules{rule, starving};
  legend_rating_row(legend, rules, any);
  legend_counts_and_share(legend, rules, any);
  legend_axis(legend, any);
  const int height = legend.y;
  return formatted(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
             "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n"
             "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n",
             PlotLayout::kWidth, height, PlotLayout::kWidth, height, PlotLayout::kWidth, height) +
         body + "</svg>\n";
}

}  // namespace report
