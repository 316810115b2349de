// The rating over time as an SVG plot: per pixel column the median of the runs in it and a band
// from their 5th to their 95th percentile, a gap where the stream paused, the baseline the
// detector measured against dashed, ticks on calendar boundaries; under the axis each input's
// slowdowns as a strip of its colour labelled with their ratio, then strips of the misbooked
// and of the unrated runs counted per column, each with its label; under those a panel of the
// CPU share, with each input's starvations as a strip; restarts, clock steps and level changes
// marked on the time axis. The detector's near misses (candidates it rejected) are hollow strips
// beside the slowdowns, so a visible trough is never left unexplained. The layout is a pure
// function of the series; printing it as SVG is separate. Every mark is per pixel column, so the
// file's size is bounded whatever the runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "event.hpp"
#include "slowdown.hpp"
#include "starvation.hpp"
#include "summary.hpp"

namespace report {

// One input's series, by name: PlotSeries{.name = "a", .runs = &runs, .misbooked = &stamps}.
// A list left out is drawn as an empty one.
struct PlotSeries {
  std::string name;
  const Runs* runs = nullptr;                     // rated, in stamp order
  const std::vector<int64_t>* unrated = nullptr;  // stamps, in order
  // Its events of every kind, as Stats holds them; each kind is marked as its entry in the
  // table of kinds (event_kinds.hpp) says.
  const std::vector<Event>* events = nullptr;
  const ShareSeries* shares = nullptr;              // none: no share panel for this input
  const std::vector<int64_t>* misbooked = nullptr;  // stamps, in order
  // As the summary gives them (Stats): stamps on the runs' timeline.
  const std::vector<RestartAt>* restarts = nullptr;
  const std::vector<ClockStep>* clock_steps = nullptr;
  // The detector's recent normal level (kflops), drawn over the span the current level is
  // taken from while no event with a level is on; 0: none.
  double baseline_now = 0;
};

struct Column {
  double x;                // pixel centre
  double p5, median, p95;  // GFLOPS
};

struct Tick {
  double at;  // pixel
  std::string label;
};

// The unrated or the misbooked runs of one pixel column.
struct CountMark {
  double x;    // pixel centre of the column
  long count;  // runs in it
};

// Text centred on a pixel column.
struct Label {
  double x;
  std::string text;
};

// A level held from pixel a to pixel b.
struct Level {
  double a, b;
  double gflops;
};

// What the time axis marks: a new process, the wall clock set within one, or a level that
// changed for good (the detector's level changes).
enum class AxisEvent { kRestart, kStepForward, kStepBack, kLevelChange };
constexpr int kAxisEvents = 4;
struct AxisMark {
  double x;
  AxisEvent what;
};

using Spans = std::vector<std::pair<double, double>>;  // pixel spans, in order

struct SeriesLayout {
  std::vector<std::vector<Column>> pieces;  // broken where the stream paused
  std::array<Spans, kEventKinds> spans;     // per kind of event marked by a strip or outline
  std::vector<Label> labels;                // on the strips of one event wide enough
  std::vector<Level> baselines;             // in time order, apart by a pixel or more
  std::vector<CountMark> unrated;           // one per column that has any, in order
  std::vector<CountMark> misbooked;         // likewise
  std::vector<std::vector<Column>> share;   // CPU share, broken at pauses and restarts
  std::vector<AxisMark> axis;               // at most one of each kind a column
  const Spans& spans_of(EventKind kind) const { return spans[static_cast<size_t>(kind)]; }
};

struct PlotLayout {
  static constexpr int kWidth = 1000, kLeft = 80, kRight = 20, kTop = 40, kPlotHeight = 400;
  static constexpr int kPlotWidth = kWidth - kLeft - kRight;
  static constexpr int kShareHeight = 100;
  // The CPU share is taken over spans of this many seconds: whole-second stamps make a span's
  // share uncertain by up to 1/kShareSpan.
  static constexpr double kShareSpan = 20;
  // A slowdown's strip this many pixels wide or more carries its ratio.
  static constexpr double kRatioWidth = 40;
  double t0 = 0, t1 = 1;  // seconds, absolute or since each series' start
  double top = 1;         // GFLOPS at the top of the axis
  std::vector<Tick> xticks, yticks;
  std::string xtitle;
  std::vector<SeriesLayout> series;
  double x(double t) const { return kLeft + (t - t0) / (t1 - t0) * kPlotWidth; }
  double y(double gflops) const { return kTop + kPlotHeight - gflops / top * kPlotHeight; }
};

// The time of each run within its second: runs sharing a stamp are spread evenly across it.
std::vector<double> spread_times(const Runs& runs);

// Ticks for [t0, t1] seconds on calendar boundaries (whole seconds, minutes, hours, days), at
// most about eight; labels with dates only where the span crosses days. relative: t counts
// seconds from a start, not from the epoch.
std::vector<std::pair<double, std::string>> time_ticks(double t0, double t1, bool relative);

// rule: the detector's, for the fixed baseline and the span over which the current level is
// taken.
PlotLayout layout_plot(const std::vector<PlotSeries>& series, bool relative,
                       const SlowdownRule& rule = {});

std::string render_svg(const PlotLayout& layout, const std::vector<PlotSeries>& series,
                       const SlowdownRule& rule, const StarvationRule& starving = {});

}  // namespace report
