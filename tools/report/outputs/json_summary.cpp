// The summary as JSON on standard output: one object per input and line.
#include "json_summary.hpp"

#include "escape.hpp"
#include "event_kinds.hpp"
#include "exporter.hpp"
#include "summary_figures.hpp"

namespace report {

namespace {

// An empty string stands for a figure that is missing. Other text passes through without quotes or
// escaping, so this suits printed numbers and not names.
std::string or_null(const std::string& x) {
  return x.empty() ? std::string("null") : x;
}

// The input's counts, its span and its rating figures.
std::string runs_part(const std::string& name, const Stats& s, const Figures& f) {
  const auto v = or_null;
  // Opens the input's object, which stays open until summary_json adds the last brace. The name
  // goes through json_string because it is free text; the counts are appended without the null
  // check that the stamps and the span get.
  std::string o = "{\"input\":" + json_string(name) + ",\"runs\":" + f.runs +
                  ",\"unrated\":" + f.unrated + ",\"misbooked\":" + f.misbooked +
                  ",\"rejected\":" + f.rejected + ",\"first_stamp\":" + v(f.first) +
                  ",\"last_stamp\":" + v(f.last) + ",\"span_seconds\":" + v(f.span) +
                  ",\"lines_per_minute\":" + v(f.lines_per_minute) + ",\"rating\":";
  // With no rated run the key still appears, with null in place of the object, so a reader finds
  // the same keys on each line.
  if (!s.rated) return o + "null";
  return o + "{\"min\":" + f.min + ",\"p5\":" + f.p5 + ",\"median\":" + f.median +
         ",\"mean\":" + f.mean + ",\"p95\":" + f.p95 + ",\"max\":" + f.max + ",\"cv\":" + f.cv +
         "}";
}

// The CPU time per run, the share, the restarts, the levels and whether each kind is on.
std::string time_part(const Stats& s, const Figures& f) {
  const auto v = or_null;
  std::string o = ",\"user_seconds_per_run\":" + v(f.user) +
                  ",\"system_seconds_per_run\":" + v(f.system) +
                  ",\"clock_seconds_per_run\":" + v(f.clock) + ",\"cpu_share\":" + v(f.cpu_share) +
                  ",\"restarts\":" + f.restarts + ",\"level_first\":" + v(f.level_first) +
                  ",\"level_last\":" + v(f.level_last);
  // A kind without a json_active key is left out here, though its array is still written by
  // events_part.
  for (const KindShow& k : event_kinds())
    if (k.json_active != nullptr)
      o += ",\"" + std::string(k.json_active) +
           "\":" + (ongoing(s, k.kind) != nullptr ? "true" : "false");
  return o;
}

// One event as its kind's entry lays it out.
std::string event_object(const Event& e, const KindShow& k) {
  std::string o;
  // Each case opens the brace and writes at least one member, because the figures below start with
  // a comma. A point with first_line 12 and start_stamp 900 begins {"line":12,"stamp":900.
  switch (k.where) {
    case Where::kSpan:
      o = "{\"start_stamp\":" + std::to_string(e.start_stamp) +
          ",\"end_stamp\":" + std::to_string(e.end_stamp) +
          ",\"first_line\":" + std::to_string(e.first_line) +
          ",\"last_line\":" + std::to_string(e.last_line);
      break;
    case Where::kStamps:
      o = "{\"start_stamp\":" + std::to_string(e.start_stamp) +
          ",\"end_stamp\":" + std::to_string(e.end_stamp);
      break;
    case Where::kPoint:
      o = "{\"line\":" + std::to_string(e.first_line) +
          ",\"stamp\":" + std::to_string(e.start_stamp);
      break;
  }
  for (const FigureShow& f : k.figures) {
    if (f.json == nullptr) continue;
    const std::string t = figure_text(e, f);
    // The empty check comes first, so a cause that is missing becomes null and not an empty quoted
    // string. Only a cause is quoted; numbers and true/false go in bare.
    o += ",\"" + std::string(f.json) + "\":" +
         (t.empty()                ? std::string("null")
          : f.form == Form::kCause ? "\"" + t + "\""
                                   : t);
  }
  return o + "}";
}

// The arrays of the kinds found on one panel's series.
std::string events_part(const Stats& s, Panel panel) {
  std::string o;
  for (const KindShow& k : event_kinds()) {
    if (k.panel != panel) continue;
    // The key is written before the events are looked up, so a kind with no events gives an empty
    // array.
    o += ",\"" + std::string(k.json_key) + "\":[";
    const std::vector<const Event*> events = events_of(s, k.kind);
    for (size_t j = 0; j < events.size(); j++) {
      if (j > 0) o += ',';
      o += event_object(*events[j], k);
    }
    o += "]";
  }
  return o;
}

// Where the timeline was re-based, and where a new process began.
std::string process_part(const Stats& s) {
  std::string o = ",\"clock_steps\":[";
  for (size_t k = 0; k < s.clock_steps.size(); k++) {
    const ClockStep& c = s.clock_steps[k];
    if (k > 0) o += ',';
    o += "{\"line\":" + std::to_string(c.line) + ",\"stamp\":" + std::to_string(c.stamp) +
         ",\"seconds\":" + std::to_string(c.seconds) + "}";
  }
  o += "],\"restart_lines\":[";
  for (size_t k = 0; k < s.restart_lines.size(); k++) {
    if (k > 0) o += ',';
    o += std::to_string(s.restart_lines[k].line);
  }
  return o + "]";
}

}  // namespace

// The pieces join by plain concatenation: runs_part opens the object, each later part starts with
// its own comma, and the closing brace and newline are added here. Moving runs_part from the
// front, or dropping a leading comma, would break the JSON.
std::string summary_json(const std::string& name, const Stats& s) {
  const Figures f = figures(s);
  return runs_part(name, s, f) + time_part(s, f) + events_part(s, Panel::kRating) +
         process_part(s) + events_part(s, Panel::kShare) + "}\n";
}

namespace {

class JsonExporter : public Exporter {
 public:
  // Lines gather in reading order, one per call, until finish hands them over.
  void figures(const InputFigures& in) override { out_ += summary_json(in.name, in.stats); }
  Document finish() override {
    Document d{"", std::move(out_)};
    // A moved-from string has an unspecified value, so it is cleared; otherwise old lines could
    // turn up in the next document.
    out_.clear();
    return d;
  }

 private:
  std::string out_;
};

}  // namespace

std::unique_ptr<Exporter> json_exporter() {
  return std::make_unique<JsonExporter>();
}

}  // namespace report
