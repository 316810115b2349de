// The side-by-side text summary of every input read, on standard output.
#include "text_summary.hpp"

#include <algorithm>

#include "escape.hpp"
#include "event_kinds.hpp"
#include "exporter.hpp"
#include "summary_figures.hpp"
#include "text.hpp"

namespace report {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A row per figure, a column per input; a row per kind that has a count.
Rows table(const std::vector<std::string>& names, const std::vector<Stats>& stats,
           const EventRules& rules) {
  // Each input's figures are formatted once, and the rows then pick from them. Columns follow the
  // order of stats, so names must have the same order and length.
  std::vector<Figures> fig;
  for (const Stats& s : stats) fig.push_back(figures(s));
  Rows rows;
  // Takes a pointer to a member, so one helper serves every text figure. An empty figure becomes
  // "-", which keeps the cell in place and the later columns under their inputs.
  auto row = [&](const std::string& label, std::string Figures::*field) {
    std::vector<std::string> r{label};
    for (const Figures& f : fig) r.push_back((f.*field).empty() ? "-" : f.*field);
    rows.push_back(r);
  };
  // Stamps are read from Stats and not from Figures because they are shown both as a time and as
  // the raw number. Without runs the stamp means nothing, so "-" is shown instead of a date.
  auto stamp_row = [&](const std::string& label, int64_t Stats::*field) {
    std::vector<std::string> r{label};
    for (const Stats& s : stats)
      r.push_back(s.runs > 0 ? iso_time(s.*field) + " (" + std::to_string(s.*field) + ")" : "-");
    rows.push_back(r);
  };
  rows.push_back({"input"});
  for (size_t k = 0; k < names.size(); k++)
    rows.back().push_back(
        text_name(names[k]) +
        (stats[k].files > 1 ? " (" + std::to_string(stats[k].files) + " files)" : ""));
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
  for (const KindShow& k : event_kinds()) {
    if (k.count_row == nullptr) continue;
    std::vector<std::string> r{k.count_row(rules)};
    for (const Stats& s : stats)
      r.push_back(k.needs_rating && !s.rated ? "-" : std::to_string(events_of(s, k.kind).size()));
    rows.push_back(r);
  }
  return rows;
}

// Two passes: the widest cell of every column first, then the text. columns must be at least the
// length of the longest row, as width is indexed without a check.
std::string aligned(const Rows& rows, size_t columns) {
  std::vector<size_t> width(columns, 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); c++) width[c] = std::max(width[c], r[c].size());
  std::string out;
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); c++) {
      out += r[c];
      // Two spaces part the columns: a cell of 3 in a column 5 wide gets 4. The last cell of a row
      // is not padded, so lines have no trailing blanks.
      if (c + 1 < r.size()) out.append(width[c] - r[c].size() + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

// One event's line: where it lies and its labelled figures, or its kind's own words.
std::string event_line(const Event& e, const KindShow& k, const std::string& input) {
  std::string o = std::string(k.noun) + " in " + input + ": ";
  // A kind with its own body replaces the lines, times and figures below; the ongoing note and the
  // detail are added in either case.
  if (k.body != nullptr) {
    o += k.body(e);
  } else {
    if (k.with_lines)
      o += "lines " + std::to_string(e.first_line) + "-" + std::to_string(e.last_line) + ", ";
    // The figure may be absent, and then 0 is printed; otherwise the fraction is cut off, so 12.9
    // shows as 12.
    const double* seconds = e.find("seconds");
    o += iso_time(e.start_stamp) + " to " + iso_time(e.end_stamp) + " (" +
         std::to_string(seconds != nullptr ? static_cast<int64_t>(*seconds) : 0) + " s)";
    // A figure without a text label is not meant for this summary and is skipped. A labelled one
    // without a value still appears, as "-".
    for (const FigureShow& f : k.figures)
      if (f.text != nullptr) {
        const std::string t = figure_text(e, f);
        o += ", " + std::string(f.text) + " " + (t.empty() ? std::string("-") : t) + f.unit;
      }
  }
  if (e.ongoing) o += k.ongoing;
  o += "\n";
  // Added after the line has ended, so the detail must bring its own line breaks.
  if (k.detail != nullptr) o += k.detail(e);
  return o;
}

// An input's events of one kind: its count line, the worst of them, how many more.
std::string kind_lines(const Stats& s, const KindShow& k, const std::string& input,
                       const EventRules& rules) {
  // Pointers into the stats, so the sort below reorders this list and leaves the events as they
  // are.
  std::vector<const Event*> events = events_of(s, k.kind);
  std::string o;
  if (k.heading != nullptr && !events.empty()) o += k.heading(events.size(), input, rules);
  // The lowest rank comes first and so survives the cut to k.listed. Being stable, the sort keeps
  // events of equal rank in their given order; a kind without a rank is not reordered at all.
  if (k.rank != nullptr)
    std::stable_sort(events.begin(), events.end(),
                     [&](const Event* a, const Event* b) { return k.rank(*a) < k.rank(*b); });
  for (size_t j = 0; j < events.size() && j < k.listed; j++) o += event_line(*events[j], k, input);
  // With 8 events and 5 listed this says "and 3 more". The heading above was given the full count,
  // so the two agree.
  if (k.more != nullptr && events.size() > k.listed)
    o += "and " + std::to_string(events.size() - k.listed) + " more" + k.more + " in " + input +
         "\n";
  return o;
}

// Where the timeline was re-based, and where a new process began.
std::string process_lines(const Stats& s, const std::string& input) {
  std::string out;
  const auto& steps = s.clock_steps;
  // These are listed in their stored order, not by size, up to kListedSteps. A plus is put before
  // a forward step, as to_string writes a sign for negative numbers alone.
  for (size_t j = 0; j < steps.size() && j < kListedSteps; j++)
    out += "clock step in " + input + ": line " + std::to_string(steps[j].line) + ", " +
           iso_time(steps[j].stamp) + " (" + std::to_string(steps[j].stamp) + "), " +
           (steps[j].seconds > 0 ? "+" : "") + std::to_string(steps[j].seconds) +
           " s; the runs before it moved by as much\n";
  if (steps.size() > kListedSteps)
    out += "and " + std::to_string(steps.size() - kListedSteps) + " more clock steps in " + input +
           "\n";
  const auto& restarts = s.restart_lines;
  for (size_t j = 0; j < restarts.size() && j < kListedSteps; j++)
    out += "restart in " + input + ": line " + std::to_string(restarts[j].line) + ", " +
           iso_time(restarts[j].stamp) + " (" + std::to_string(restarts[j].stamp) + ")\n";
  if (restarts.size() > kListedSteps)
    out += "and " + std::to_string(restarts.size() - kListedSteps) + " more restarts in " + input +
           "\n";
  return out;
}

}  // namespace

std::string summary_text(const std::vector<std::string>& names, const std::vector<Stats>& stats,
                         const SlowdownRule& rule, const StarvationRule& starving) {
  const EventRules rules{rule, starving};
  // One column more than there are inputs, for the row labels.
  std::string out = aligned(table(names, stats, rules), names.size() + 1);
  // The kinds group by group, each group for every input in turn.
  int last = -1;
  // The highest group in use is looked up, so a new group in the table needs no change here. The
  // loop starts at 0, so a kind with a negative group gets no lines in this part.
  for (const KindShow& k : event_kinds()) last = std::max(last, k.text_group);
  for (int group = 0; group <= last; group++)
    for (size_t j = 0; j < stats.size(); j++)
      for (const KindShow& k : event_kinds())
        if (k.text_group == group) out += kind_lines(stats[j], k, text_name(names[j]), rules);
  for (size_t j = 0; j < stats.size(); j++) out += process_lines(stats[j], text_name(names[j]));
  return out;
}

namespace {

class TextExporter : public Exporter {
 public:
  TextExporter(const SlowdownRule& rule, const StarvationRule& starving)
      : rule_(rule), starving_(starving) {}
  // Copies the name and the stats, as the table needs every input at once and is made in finish().
  void figures(const InputFigures& in) override {
    names_.push_back(in.name);
    stats_.push_back(in.stats);
  }
  Document finish() override {
    Document d;
    // Without inputs the table would still print its column of labels, so the text is left empty.
    if (!names_.empty()) d.text = summary_text(names_, stats_, rule_, starving_);
    names_.clear();
    stats_.clear();
    return d;
  }

 private:
  SlowdownRule rule_;
  StarvationRule starving_;
  std::vector<std::string> names_;
  std::vector<Stats> stats_;
};

}  // namespace

std::unique_ptr<Exporter> text_exporter(const SlowdownRule& rule, const StarvationRule& starving) {
  return std::make_unique<TextExporter>(rule, starving);
}

}  // namespace report
