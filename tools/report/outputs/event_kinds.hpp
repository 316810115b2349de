// How each kind of event is shown: one entry per kind, which every output that shows events
// loops over, so a new kind is its detector, its record (figures/events.cpp) and an entry here.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "event.hpp"
#include "slowdown.hpp"
#include "starvation.hpp"
#include "summary.hpp"
#include "totals.hpp"

namespace report {

// The detectors' rules, which some of the words about their events quote.
struct EventRules {
  SlowdownRule slowdown;
  StarvationRule starvation;
};

// How a figure is printed: with a printf format, as an integer, as true/false, or as the
// name of a cause (null for none).
enum class Form { kFixed, kInteger, kFlag, kCause };

struct FigureShow {
  const char* name;    // in the record
  const char* json;    // its key in the JSON summary; nullptr: not there
  const char* format;  // for kFixed
  Form form = Form::kFixed;
  bool optional = false;       // missing or negative: null in the JSON, "-" in the text
  const char* text = nullptr;  // its label on the event's line of the text; nullptr: not there
  const char* unit = "";       // after its value there
};

// What the JSON object of an event begins with: both stamps and both lines, the stamps only,
// or a point's "line" and "stamp".
enum class Where { kSpan, kStamps, kPoint };

// The series a kind is found on, which places it in each output: the rating's kinds beside
// the rating figures, the CPU share's beside the share's.
enum class Panel { kRating, kShare };

// One metric of a kind: whether it is in one (1 or 0), a figure of the input's detector
// (scaled), a figure of the event that is on, the cause of the event that is on (a series per
// cause, 1 for it), or the stream's count of them.
enum class MetricFrom { kActive, kInput, kOngoing, kCause, kTotal };

struct MetricShow {
  MetricFrom from;
  const char* name;
  const char* help;
  const char* figure = nullptr;             // kOngoing, kCause
  double (*input)(const Stats&) = nullptr;  // kInput
  long (*total)(const Totals&) = nullptr;   // kTotal
};

// How the plot marks a kind: a filled strip in the row under the rating (ratio on it), an
// outline in that row, a diamond on the time axis, a filled strip under the share panel.
enum class PlotMark { kStrip, kOutline, kAxis, kShareStrip };

struct KindShow {
  EventKind kind;
  Panel panel;
  bool needs_rating;  // found only where runs were rated: no count or state before
  // The JSON summary: its array's key, the key of whether one is on (nullptr: none), how an
  // object begins, its figures in their order (the text's too).
  const char* json_key;
  const char* json_active;
  Where where;
  std::span<const FigureShow> figures;
  // The text summary: kinds of one group are listed together for each input, the groups in
  // order. A line per event, "NOUN in INPUT: " and then lines (where with_lines) stamps,
  // seconds and the figures that have a label, or body; ongoing's words on the one still on;
  // the worst listed first by rank (lowest first; nullptr: in time order), at most listed.
  int text_group;
  const char* noun;
  bool with_lines;
  std::string (*body)(const Event&);
  const char* ongoing;
  double (*rank)(const Event&);
  size_t listed;
  // After the listed: "and N more" + more + " in INPUT" (nullptr: no such line).
  const char* more;
  // Before them: a line with their count (nullptr: none); after each: a line of detail.
  std::string (*heading)(size_t count, const std::string& input, const EventRules& rules);
  std::string (*detail)(const Event&);
  // The count's row in the table, its label (nullptr: no row).
  std::string (*count_row)(const EventRules& rules);
  // The metrics, in their order.
  std::span<const MetricShow> metrics;
  // The plot: its mark, the mark's class in the SVG (nullptr: none), the name of its row in
  // the margin (nullptr: none of its own); whether its span takes in its end stamp's second;
  // the figure written on a strip wide enough and the level (kflops) drawn dashed over the
  // rating along it (nullptr: none); its words in the legend, labelled when some strip carries
  // its figure.
  PlotMark mark;
  const char* css;
  const char* row_name;
  bool last_second;
  const char* plot_label;
  const char* plot_level;
  std::string (*legend)(const EventRules& rules, bool labelled);
};

// Every kind, in the order of EventKind.
std::span<const KindShow> event_kinds();
const KindShow& show(EventKind kind);

// The value of a figure of e as show prints it; "" where e has none, or, for an optional one,
// a negative one.
std::string figure_text(const Event& e, const FigureShow& show);
// The entry of kind k for the figure named name; nullptr for none.
const FigureShow* figure_show(const KindShow& k, const char* name);

// The events of one kind, in time order.
std::vector<const Event*> events_of(const Stats& s, EventKind kind);
// The one of them still on, nullptr for none.
const Event* ongoing(const Stats& s, EventKind kind);

}  // namespace report
