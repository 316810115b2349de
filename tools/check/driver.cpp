// The run: options, the CPUs, one thread pinned to each for the rounds, then the judgement,
// the re-runs behind the findings and the outputs.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "check.hpp"
#include "files.hpp"  // tools/report/common
#include "fixed_answer.hpp"
#include "options.hpp"
#include "outputs.hpp"

#ifndef FLOPSMON_VERSION
#define FLOPSMON_VERSION "unknown"
#endif

namespace check {

namespace {

int complain(const std::string& what) {
  std::fprintf(stderr, "flopsmon-check: %s\n", what.c_str());
  return 2;
}

// Output to a closed pipe ends the process by SIGPIPE, silently; any other failure is an error.
bool put(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
  if (errno != EPIPE) complain(std::string("write error: ") + std::strerror(errno));
  return false;
}

std::string cpu_list(const std::vector<int>& cpus) {
  std::string s;
  for (size_t k = 0; k < cpus.size();) {
    size_t e = k;
    while (e + 1 < cpus.size() && cpus[e + 1] == cpus[e] + 1) e++;
    char item[32];
    if (e > k)
      std::snprintf(item, sizeof item, "%s%d-%d", k ? "," : "", cpus[k], cpus[e]);
    else
      std::snprintf(item, sizeof item, "%s%d", k ? "," : "", cpus[k]);
    s += item;
    k = e + 1;
  }
  return s;
}

// The CPUs to check: the affinity's, or those asked for, each of which must be in it.
bool choose_cpus(const std::vector<int>& asked, std::vector<int>& cpus, std::string& error) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    error = std::string("cannot read the CPU affinity: ") + std::strerror(errno);
    return false;
  }
  std::vector<int> allowed;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &set)) allowed.push_back(c);
  if (asked.empty()) {
    cpus = allowed;
    return true;
  }
  for (int c : asked) {
    if (c >= CPU_SETSIZE || !CPU_ISSET(c, &set)) {
      error = "--cpu: CPU " + std::to_string(c) + " is not among those this process may run on (" +
              cpu_list(allowed) + ")";
      return false;
    }
  }
  cpus = asked;
  return true;
}

uint64_t clock_seed() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  // Decimal seeds of a handy length: a finding's seed is typed back in with --seed.
  return (static_cast<uint64_t>(t.tv_sec) * 1000003u + static_cast<uint64_t>(t.tv_nsec) +
          static_cast<uint64_t>(getpid())) %
         1000000000000ull;
}

}  // namespace

int check_main(int argc, char** argv, const variant_list& variants) {
  options o;
  std::string error;
  switch (parse_options(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
    case parsed::error:
      std::fprintf(stderr, "flopsmon-check: %s\nTry 'flopsmon-check --help'.\n", error.c_str());
      return 2;
    case parsed::help:
      return put(usage()) ? 0 : 2;
    case parsed::version:
      return put("flopsmon-check " FLOPSMON_VERSION "\n") ? 0 : 2;
    case parsed::run:
      break;
  }
  if (variants.count > max_variants) return complain("too many kernel variants");
  std::vector<int> cpus;
  if (!choose_cpus(o.cpus, cpus, error)) return complain(error);
  const uint64_t base = o.seed_given ? o.seed : clock_seed();

  std::vector<cpu_record> recs(cpus.size());
  std::vector<std::thread> threads;
  for (size_t k = 0; k < cpus.size(); k++)
    threads.emplace_back(sweep, cpus[k], std::cref(variants), base, o.seconds, std::ref(recs[k]));
  for (std::thread& t : threads) t.join();
  for (const cpu_record& r : recs)
    if (!r.error.empty()) return complain(r.error);

  // A round the CPUs that ran it split evenly on is run on the others, to tell which is wrong.
  if (const std::vector<long> tied = tied_rounds(recs); !tied.empty()) {
    for (cpu_record& r : recs) run_rounds(tied, variants, base, r);
    for (const cpu_record& r : recs)
      if (!r.error.empty()) return complain(r.error);
  }
  const judgement j = judge(recs, variants.count, fixed_answer);
  const std::vector<finding> findings = explain(j, recs, variants, base);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const outcome out{recs, variants, j, findings, base, now.tv_sec + now.tv_nsec / 1e9};
  // The findings are printed even when the metrics cannot be written: the journal is then
  // the only place a wrong result shows.
  bool written = true;
  if (!o.prometheus.empty()) {
    report::remove_temporary_on_signals();
    written = report::write_atomically(o.prometheus, prometheus_report(out), error);
  }
  if (!put(o.json ? json_report(out) : text_report(out))) return 2;
  if (!written) return complain(error);
  return j.mismatches.empty() ? 0 : 1;
}

}  // namespace check
