// One CPU's share of a check, the judgement of every CPU's runs together, and the re-runs that
// turn a mismatch into a finding with its element and values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "system.hpp"

namespace check {

// The variants a check runs: the kernel table, or a test's stand-in for it.
struct variant_list {
  const kernels::variant* const* v;
  int count;
};
constexpr int max_variants = 8;

// Round r's system, the same on every CPU: the fixed system first and every eighth round, else
// the random system of seed base + (random rounds before r).
system_spec round_system(uint64_t base, long r);

// A run that disagreed with the majority of its CPU's runs on the same system.
struct suspect {
  long round;
  int variant, lda_index;
  uint64_t digest;
};

// What one CPU did.
struct cpu_record {
  int cpu = -1;
  bool supported[max_variants] = {};
  long rounds = 0;  // systems checked
  double seconds = 0;
  std::vector<uint64_t> majority;  // per round, the digest most of its runs gave
  std::map<long, uint64_t> extra;  // the same for rounds past those, re-run to break a tie
  std::vector<suspect> suspects;
  std::string error;  // why the sweep could not run there; empty when it did
};

// Runs rounds on the calling thread, pinned to cpu, until seconds have passed; at least one.
void sweep(int cpu, const variant_list& vs, uint64_t base, double seconds, cpu_record& rec);

// The random rounds whose CPUs split evenly while some CPU did not run them.
std::vector<long> tied_rounds(const std::vector<cpu_record>& recs);
// Runs those rounds on the calling thread, pinned to the record's CPU, into its extra.
void run_rounds(const std::vector<long>& rounds, const variant_list& vs, uint64_t base,
                cpu_record& rec);

// One run that gave other bits than expected.
struct mismatch {
  int cpu;
  long round;
  int variant, lda_index;
  uint64_t expected, found;  // digests
  bool decided;              // false when the CPUs that ran the round split evenly
};
struct judgement {
  std::vector<mismatch> mismatches;
  long compared_across = 0;  // random rounds at least two CPUs ran
};
// The expected digest of a round is the fixed answer for the fixed system; for a random one,
// the digest most CPUs' majorities agree on (ties: the group of the first CPU listed). A CPU
// whose majority is wrong is wrong in every run that agreed with it. Depends on the records
// alone.
judgement judge(const std::vector<cpu_record>& recs, int variants, uint64_t fixed_answer);

// The wrong results of one variant on one CPU: how many runs, and the first of them shown in
// full, with the values re-run where it went wrong and on another CPU that gets the expected
// bits (expected_cpu; -1 when none did, and then only the digests are known).
struct finding {
  int cpu, variant;
  long count;
  mismatch first;
  system_spec sys;
  int lda;
  bool reproduced;  // the re-run on cpu gave the wrong bits again
  int expected_cpu;
  difference diff;
};
// Pins the calling thread to each CPU it re-runs on. One finding per CPU and variant.
std::vector<finding> explain(const judgement& j, const std::vector<cpu_record>& recs,
                             const variant_list& vs, uint64_t base);

// Pins the calling thread to cpu; false with the reason in error.
bool pin(int cpu, std::string& error);

}  // namespace check
