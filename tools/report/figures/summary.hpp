// What one input's stream says, gathered line by line: the rated runs for the percentiles and
// the slowdowns, CPU time per run, the CPU share and the restarts.
#pragma once

#include <cstdint>
#include <vector>

#include "event.hpp"
#include "evidence.hpp"
#include "record.hpp"
#include "series.hpp"
#include "slowdown.hpp"
#include "starvation.hpp"

namespace report {

// A wall clock set within one process: its line, the stamp it wrote (unwrapped) and how far
// the clock moved beyond the CPU time that passed (negative for a step back).
struct ClockStep {
  int64_t line;
  int64_t stamp;
  int64_t seconds;
};

struct RestartAt {
  int64_t line;
  int64_t stamp;
};

struct Stats {
  long runs = 0;       // valid lines, rated or not
  long unrated = 0;    // valid lines rated kUnrated
  long misbooked = 0;  // valid rated lines whose rating is not the speed (misbooked())
  long rejected = 0;
  long files = 1;  // the files it was read from: those of a rotated log, else one
  int64_t first_stamp = 0, last_stamp = 0;  // earliest and latest, unwrapped
  int64_t span = 0;                         // seconds from the earliest stamp to the latest
  bool rated = false;                       // whether the rating figures below mean anything
  double min = 0, p5 = 0, median = 0, mean = 0, p95 = 0, max = 0, cv = 0;
  double user = 0, system = 0, clock = 0;  // mean seconds per run
  double lines_per_minute = 0;             // 0 when the span is 0
  double cpu_share = -1;                   // -1 when no wall time passed within one process
  long restarts = 0;
  std::vector<RestartAt> restart_lines;  // in line order, on the runs' timeline
  std::vector<ClockStep> clock_steps;    // in line order; the runs are re-based across each
  int32_t last_rating = 0;               // of the newest line, kUnrated when it was not rated or
                                         // misbooked
  // The events, which the caller finds (events.hpp): the slowdowns of the runs() ...
  Slowdowns slowdowns;
  // ... and, from the summary's shares():
  std::vector<Starvation> starvations;  // in time order
  bool starvation_active = false;       // the last starvation reaches the newest interval
  std::vector<Evidence> evidence;       // one per slowdown, in its order
  double recent_cpu_share = -1;         // over the last kRecentSeconds; -1 for none
  // All of them as the outputs read them (record_events): by kind, each kind in time order.
  std::vector<Event> events;
};

class Summary {
 public:
  Summary() = default;
  // A stream already running: its first stamp is read against this unwrapped one.
  explicit Summary(int64_t anchor) : stamp_(anchor), anchored_(true) {}
  void add(const Record& r, long line);
  void reject(long lines = 1) { rejected_ += lines; }
  // Re-bases the runs before each clock step by its size, so that the runs of one process lie
  // on one unbroken timeline whose latest stamps are the clock's own; then sorts the runs by
  // stamp (lines with one stamp keep their order; the processes of concatenated logs fall into
  // stamp order) for the slowdowns and the plot, and works out the figures. The events
  // (slowdowns, starvations, evidence) are left for the caller to find (events.hpp). Without
  // with_rating_figures, the rating's percentiles, mean and spread are left at 0, for a caller that
  // reads only the runs and the restarts.
  Stats finish(bool with_rating_figures = true);

  // Rated runs; on the timeline and in stamp order once finished.
  const Runs& runs() const { return runs_; }
  // Unwrapped stamps of the unrated and of the misbooked runs; on the timeline and in order
  // once finished.
  const std::vector<int64_t>& unrated() const { return unrated_; }
  const std::vector<int64_t>& misbooked_stamps() const { return misbooked_; }
  // The CPU share from line to line, in line order.
  const ShareSeries& shares() const { return shares_; }

 private:
  Runs runs_;
  std::vector<int64_t> unrated_, misbooked_;
  long rejected_ = 0;
  long lines_ = 0;
  // A reading may hold up to 2^63 units, so the sums of its spans take 128 bits.
  __int128 user_ = 0, system_ = 0, clock_ = 0;  // µs, µs, ns
  __int128 share_cpu_ = 0;                      // ns
  int64_t share_wall_ = 0;                      // s
  long restarts_ = 0;
  // Until finish(), the stamps in the lists, the restarts, the steps and earliest_ and latest_
  // are keys of shares_.shift(); finish() puts them on the timeline.
  std::vector<RestartAt> restart_lines_;
  std::vector<ClockStep> steps_;
  int64_t stamp_ = 0, earliest_ = 0, latest_ = 0;
  bool anchored_ = false;
  bool have_last_ = false;
  Record last_{};
  ShareSeries shares_;
  int64_t last_stamp_ = 0;  // unwrapped
  bool rebased_ = false;
  void rebase();
  void rating_figures(Stats& s) const;
};

// The mean of n values summing to sum, without the rounding of a double sum past 2^53.
double exact_mean(int64_t sum, int64_t n);

}  // namespace report
