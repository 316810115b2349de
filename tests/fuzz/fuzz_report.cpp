// libFuzzer target: any bytes, split into lines by the report's own line reader, through its
// parser, its summary, the follow window and every output format. Crashes, sanitizer reports
// and broken invariants all count as findings.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "csv.hpp"
#include "escape.hpp"
#include "event_kinds.hpp"
#include "events.hpp"
#include "json_summary.hpp"
#include "jsonl.hpp"
#include "lines.hpp"
#include "plot.hpp"
#include "prometheus.hpp"
#include "record.hpp"
#include "summary.hpp"
#include "text_summary.hpp"
#include "window.hpp"

// Works in two passes: the loop feeds each accepted line to the summary, the follow window and the
// row writers, then the finished figures are checked and rendered under two rules. The summary,
// window and stamps are rebuilt on each call, while the descriptor and reader persist. A broken
// invariant ends in abort(), which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz", 0);
  static report::LineReader reader(fd);
  // The in-memory file is reused, so it is emptied first: after a 100-byte input, a 10-byte one
  // would otherwise be followed by 90 stale bytes.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  // pwrite leaves the file offset alone, so it is still wherever the reads of the previous input
  // moved it.
  lseek(fd, 0, SEEK_SET);
  reader.reset(fd);
  report::Summary sum;
  report::FollowWindow window(30);
  report::StreamStamps stamps;
  static const std::string kName = "fuzz";
  report::Record last{};
  bool have_last = false;
  std::string out;
  long line = 0;
  const char* p;
  size_t len;
  for (;;) {
    const auto kind = reader.next(p, len);
    if (kind == report::LineReader::Kind::kEnd) break;
    // The whole input is in the file before the first read, so there is never more to wait for.
    if (kind == report::LineReader::Kind::kWait) std::abort();
    // A file fails to read only as corrupt compressed data: bytes that begin as gzip does.
    if (kind == report::LineReader::Kind::kError) {
      if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) std::abort();
      break;
    }
    line++;
    report::Record r;
    std::string why;
    if (kind == report::LineReader::Kind::kLine && report::parse_line(p, len, r, why)) {
      // What the parser accepts is what the format promises.
      for (const report::Field f : report::kAllFields)
        if (r[f].sec < 0 || r[f].frac < 0 || r[f].frac >= report::unit_of(f).per_second)
          std::abort();
      if (!why.empty()) std::abort();
      sum.add(r, line);
      window.push(r, line);
      out.clear();
      const int64_t stamp = stamps.next(r.stamp);
      const report::Row row{kName, line, r, stamp, have_last ? &last : nullptr};
      report::append_csv_row(out, row);
      report::append_json_row(out, row);
      // Assigned only after both rows are written, because row points at last; any earlier and the
      // row would see itself as its predecessor.
      last = r;
      have_last = true;
    } else {
      if (kind == report::LineReader::Kind::kLine && why.empty()) std::abort();
      if (kind == report::LineReader::Kind::kLine && len > report::kMaxLine) std::abort();
      sum.reject();
    }
  }
  // The input doubles as a name: every output must stay valid UTF-8 text around it.
  const std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
  // Cleaning must be idempotent. The 64-byte cut can split a multi-byte character, so even valid
  // input exercises the repair.
  if (report::utf8_clean(report::utf8_clean(name)) != report::utf8_clean(name)) std::abort();
  // finish() runs once for each rule on the same summary, so it has to be repeatable.
  for (const report::SlowdownRule rule : {report::SlowdownRule{}, report::SlowdownRule{0.5, 1}}) {
    report::Stats s = sum.finish();
    const report::StarvationRule starving{0.8, rule.min_seconds};
    report::find_events(s, sum, rule, starving);
    if (s.evidence.size() != s.slowdowns.events.size()) std::abort();
    for (const report::Evidence& e : s.evidence)
      if (e.cause != report::cause_of(e) ||
          (e.cause != report::Cause::kUnknown && !(e.cpu_share >= 0 && e.baseline_cpu_share > 0)))
        std::abort();
    // The share test is negated so that a NaN fails it as well. With a baseline of 0.9, a share
    // must lie below 0.72.
    for (const report::Starvation& d : s.starvations)
      if (d.seconds < rule.min_seconds || d.first_line > d.last_line ||
          !(d.cpu_share < 0.8 * d.baseline))
        std::abort();
    if (s.rated && (s.min > s.p5 || s.p5 > s.median || s.median > s.p95 || s.p95 > s.max ||
                    s.mean < s.min || s.mean > s.max))
      std::abort();
    if (s.span < 0) std::abort();
    // A min_drop of 0.5 admits only ratios up to 0.5; a NaN ratio aborts too.
    for (const report::Slowdown& d : s.slowdowns.events)
      if (d.start_stamp > d.end_stamp || !(d.ratio <= 1 - rule.min_drop)) std::abort();
    // Each event's record holds every figure its kind's entry prints.
    for (const report::Event& e : s.events)
      for (const report::FigureShow& f : report::show(e.kind).figures)
        if (!f.optional && e.find(f.name) == nullptr) std::abort();
    out = report::summary_text({name}, {s}, rule, starving) + report::summary_json(name, s);
    // The series holds pointers into sum and s, so both must outlive the rendering.
    const std::vector<report::PlotSeries> series{{.name = name,
                                                  .runs = &sum.runs(),
                                                  .unrated = &sum.unrated(),
                                                  .events = &s.events,
                                                  .shares = &sum.shares(),
                                                  .misbooked = &sum.misbooked_stamps(),
                                                  .baseline_now = s.slowdowns.baseline_now}};
    out += report::render_svg(report::layout_plot(series, rule.min_seconds == 1), series, rule,
                              starving);
    report::MetricSet m{report::label("input", name), s, {}};
    // The quotes in the last name make the label escaping work on every input, whatever the fuzzed
    // name holds.
    out += report::prometheus_text({m, {"", window.figures(rule), {}}}, {"fuzz", name, "a=\"b\""});
  }
  return 0;
}
