// What one input's stream says, gathered line by line: ratings for the percentiles and dips,
// CPU time per run, the CPU share and the restarts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record.hpp"

namespace report {

struct Dip {
  uint32_t first_stamp, last_stamp;
  long first_line, last_line;
  long runs;
  int32_t lowest;
};

struct Stats {
  long runs = 0;
  long rejected = 0;
  uint32_t first_stamp = 0, last_stamp = 0;
  double span = 0;  // seconds from the first stamp to the last, modulo 2^32, signed
  double min = 0, p5 = 0, median = 0, mean = 0, p95 = 0, max = 0, cv = 0;
  double user = 0, system = 0, clock = 0;  // mean seconds per run
  double lines_per_minute = 0;             // 0 when the span is 0
  double cpu_share = -1;                   // -1 when no wall time passed within one process
  long restarts = 0;
  std::vector<Dip> dips;
};

struct DipRule {
  double percent = 90;  // below this share of the median ...
  long runs = 3;        // ... for at least this many consecutive runs
};

class Summary {
 public:
  void add(const Record& r, long line);
  void reject(long lines = 1) { rejected_ += lines; }
  Stats finish(const DipRule& rule) const;

  struct Run {
    uint32_t stamp;
    int32_t rating;
    long line;
  };
  const std::vector<Run>& runs() const { return runs_; }

 private:
  std::vector<Run> runs_;
  long rejected_ = 0;
  double user_ = 0, system_ = 0, clock_ = 0;
  double share_cpu_ = 0, share_wall_ = 0;
  long restarts_ = 0;
  bool have_last_ = false;
  Record last_{};
};

// Linear interpolation between the closest ranks of sorted values, p in [0, 1].
double percentile(const std::vector<int32_t>& sorted, double p);

}  // namespace report
