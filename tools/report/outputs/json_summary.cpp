// The summary as JSON on standard output: one object per input and line.
#include "json_summary.hpp"

#include "escape.hpp"
#include "exporter.hpp"
#include "summary_figures.hpp"

namespace report {

std::string summary_json(const std::string& name, const Stats& s) {
  const Figures f = figures(s);
  auto v = [](const std::string& x) { return x.empty() ? std::string("null") : x; };
  std::string o = "{\"input\":" + json_string(name) + ",\"runs\":" + f.runs +
                  ",\"unrated\":" + f.unrated + ",\"misbooked\":" + f.misbooked +
                  ",\"rejected\":" + f.rejected + ",\"first_stamp\":" + v(f.first) +
                  ",\"last_stamp\":" + v(f.last) + ",\"span_seconds\":" + v(f.span) +
                  ",\"lines_per_minute\":" + v(f.lines_per_minute) + ",\"rating\":";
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
    const EvidenceText t = k < s.evidence.size() ? evidence_text(s.evidence[k]) : EvidenceText{};
    o += ",\"cause\":" + (t.cause.empty() ? std::string("null") : "\"" + t.cause + "\"") +
         ",\"cpu_share\":" + v(t.cpu_share) + ",\"baseline_cpu_share\":" + v(t.baseline_cpu_share) +
         ",\"system_share\":" + v(t.system_share) +
         ",\"baseline_system_share\":" + v(t.baseline_system_share) +
         ",\"lines_per_minute\":" + v(t.lines_per_minute) +
         ",\"baseline_lines_per_minute\":" + v(t.baseline_lines_per_minute) + "}";
  }
  o += "],\"near_misses\":[";
  for (size_t k = 0; k < s.slowdowns.near_misses.size(); k++) {
    const Slowdown& d = s.slowdowns.near_misses[k];
    if (k > 0) o += ',';
    o += "{\"start_stamp\":" + std::to_string(d.start_stamp) +
         ",\"end_stamp\":" + std::to_string(d.end_stamp) + ",\"ratio\":" + slowdown_ratio(d.ratio) +
         ",\"significance\":" + slowdown_significance(d.significance) + "}";
  }
  o += "],\"level_changes\":[";
  for (size_t k = 0; k < s.slowdowns.level_changes.size(); k++) {
    const LevelChange& c = s.slowdowns.level_changes[k];
    if (k > 0) o += ',';
    o += "{\"line\":" + std::to_string(c.line) + ",\"stamp\":" + std::to_string(c.stamp) +
         ",\"ratio\":" + slowdown_ratio(c.ratio) +
         ",\"at_restart\":" + (c.at_restart ? "true" : "false") + "}";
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
  return o + "]}\n";
}

namespace {

class JsonExporter : public Exporter {
 public:
  void figures(const InputFigures& in) override { out_ += summary_json(in.name, in.stats); }
  Document finish() override {
    Document d{"", std::move(out_)};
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
