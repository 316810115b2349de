// libFuzzer target: any bytes, split into lines, through the report's parser, its summary and
// every output format. Crashes, sanitizer reports and broken invariants all count as findings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output.hpp"
#include "prometheus.hpp"
#include "record.hpp"
#include "summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "w");
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  report::Summary sum;
  long line = 0;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = nl ? nl : end;
    report::Record r;
    std::string why;
    line++;
    if (report::parse_line(p, stop - p, r, why)) {
      // What the parser accepts is what the format promises.
      for (int f = 0; f < 6; f++)
        if (r.r[f].sec < 0 || r.r[f].frac < 0 || r.r[f].frac >= report::units_per_second(f))
          std::abort();
      if (!why.empty()) std::abort();
      sum.add(r, line);
      report::write_csv_row(sink, "fuzz", line, r);
      report::write_json_row(sink, "fuzz", line, r);
    } else {
      if (why.empty()) std::abort();
      sum.reject();
    }
    p = stop + 1;
  }
  for (const report::DipRule rule : {report::DipRule{}, report::DipRule{100, 1}}) {
    const report::Stats s = sum.finish(rule);
    if (s.runs > 0 && (s.min > s.p5 || s.p5 > s.median || s.median > s.p95 || s.p95 > s.max))
      std::abort();
    std::vector<report::Stats> stats{s};
    report::write_summary(sink, {"fuzz"}, stats, rule);
    report::Series series{"fuzz", &sum, &stats[0]};
    report::write_svg(sink, {series});
    report::MetricSet m{report::label("host", "fuzz"), s, s.runs, s.rejected, 0, false};
    std::fputs(report::prometheus_text({m}).c_str(), sink);
  }
  return 0;
}
