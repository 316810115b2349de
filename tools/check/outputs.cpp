// The outputs. Numbers are printed with snprintf, which the program leaves in the C locale.
#include "outputs.hpp"

#include <cinttypes>
#include <cstdio>

namespace check {

namespace {

// Each piece must fit in 511 characters, since snprintf cuts off the rest without an error. Long
// text is therefore appended piece by piece. Strings must come in as const char*, because a
// std::string cannot pass through snprintf's variable arguments.
std::string format(const char* f, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// Zero-padded to 16 digits, so two digests line up digit for digit: 255 gives 0x00000000000000ff.
std::string hex(uint64_t u) {
  return format("0x%016" PRIx64, u);
}

const char* kind_name(kind k) {
  switch (k) {
    case kind::fixed:
      return "fixed";
    case kind::uniform:
      return "uniform";
    case kind::integers:
      return "integers";
  }
  // Reached only by a value outside the enum. With no default case above, a compiler can warn when
  // a new kind is not handled.
  return "?";
}

std::string system_name(const system_spec& s, int lda) {
  // The fixed system is not made from a seed, so none is shown. For a random one the seed alone is
  // enough to rebuild it, kind and order included.
  if (s.what == kind::fixed) return format("the fixed system (n %d, lda %d)", s.n, lda);
  return format("random system seed %" PRIu64 " (%s, n %d, lda %d)", s.seed, kind_name(s.what), s.n,
                lda);
}

// Each round runs a supported variant twice, once per leading dimension, so 10 rounds give 20
// runs. Rounds that run_rounds puts in extra are not part of rounds.
long runs_of(const cpu_record& c, int v) {
  return c.supported[v] ? 2 * c.rounds : 0;
}

// Walks the whole mismatch list for each pair asked about; each match adds 1.
long mismatches_of(const judgement& j, int cpu, int v) {
  long n = 0;
  for (const mismatch& m : j.mismatches) n += m.cpu == cpu && m.variant == v;
  return n;
}

long variants_of(const cpu_record& c, int count) {
  long n = 0;
  for (int v = 0; v < count; v++) n += c.supported[v];
  return n;
}

}  // namespace

std::string finding_line(const finding& f, const variant_list& vs) {
  std::string line =
      format("cpu %d %s: wrong bits in %ld runs; first: ", f.cpu, vs.v[f.variant]->name, f.count) +
      system_name(f.sys, f.lda);
  // The order of these tests matters: explain fills f.diff only when the finding was reproduced
  // and some CPU gave the expected bits, so only the last branch may read it. The first two have
  // just the digests of the original run.
  if (!f.reproduced) {
    line += format(": digest %s, expected %s; the re-run gave the expected bits",
                   hex(f.first.found).c_str(), hex(f.first.expected).c_str());
  } else if (f.expected_cpu < 0) {
    line += format(": digest %s, expected %s; no CPU gave the expected bits again",
                   hex(f.first.found).c_str(), hex(f.first.expected).c_str());
  } else {
    // The endings follow the count: "1 element differs", but "3 elements differ".
    line += format(": %s expected %s found %s (%ld element%s differ%s; expected bits from cpu %d)",
                   f.diff.element.c_str(), hex(f.diff.expected).c_str(), hex(f.diff.found).c_str(),
                   f.diff.count, f.diff.count == 1 ? "" : "s", f.diff.count == 1 ? "s" : "",
                   f.expected_cpu);
  }
  if (!f.first.decided) line += "; the CPUs split evenly, either side may be wrong";
  return line + "\n";
}

std::string text_report(const outcome& o) {
  std::string out;
  for (const finding& f : o.findings) out += finding_line(f, o.vs);
  long systems = 0, runs = 0, wrong_cpus = 0;
  for (const cpu_record& c : o.recs) {
    long variants = variants_of(c, o.vs.count), mismatches = 0;
    for (int v = 0; v < o.vs.count; v++) mismatches += mismatches_of(o.j, c.cpu, v);
    // A system is counted once for each CPU that ran it: 4 CPUs with 100 rounds each add up to
    // 400.
    systems += c.rounds;
    runs += 2 * c.rounds * variants;
    wrong_cpus += mismatches > 0;
    // A record whose sweep stopped early keeps seconds at 0; its rate is printed as 0 instead of
    // dividing by zero.
    out +=
        format("cpu %d: %ld systems in %.2f s (%.0f a second), %ld variants, %ld runs, %ld wrong\n",
               c.cpu, c.rounds, c.seconds, c.seconds > 0 ? c.rounds / c.seconds : 0.0, variants,
               2 * c.rounds * variants, mismatches);
  }
  out += format("flopsmon-check: %zu CPU%s, %ld systems from seed %" PRIu64
                ", %ld compared across CPUs, %ld runs, ",
                o.recs.size(), o.recs.size() == 1 ? "" : "s", systems, o.base, o.j.compared_across,
                runs);
  // This counts runs, not findings: three wrong runs of one variant on one CPU make one finding
  // line above and "3 wrong" here.
  if (o.j.mismatches.empty()) return out + "all agreed\n";
  return out + format("%zu wrong on %ld CPU%s\n", o.j.mismatches.size(), wrong_cpus,
                      wrong_cpus == 1 ? "" : "s");
}

// The JSON is put together by hand and nothing is escaped, so variant names must not contain
// quotes, backslashes or control characters.
std::string json_report(const outcome& o) {
  std::string out =
      format("{\"result\":\"%s\",\"seed\":%" PRIu64 ",\"compared_across\":%ld,",
             o.j.mismatches.empty() ? "agreed" : "mismatch", o.base, o.j.compared_across);
  out +=
      format("\"mismatches\":%zu,\"end_time\":%.3f,\"cpus\":[", o.j.mismatches.size(), o.end_time);
  for (size_t k = 0; k < o.recs.size(); k++) {
    const cpu_record& c = o.recs[k];
    out += format(
        "%s{\"cpu\":%d,\"systems\":%ld,\"seconds\":%.3f,\"systems_per_second\":%.1f,"
        "\"variants\":[",
        k ? "," : "", c.cpu, c.rounds, c.seconds, c.seconds > 0 ? c.rounds / c.seconds : 0.0);
    // The comma cannot depend on v, because unsupported variants are skipped: if variant 0 is
    // missing, variant 1 opens the list and must have no comma before it.
    bool first = true;
    for (int v = 0; v < o.vs.count; v++) {
      if (!c.supported[v]) continue;
      out += format("%s{\"variant\":\"%s\",\"runs\":%ld,\"mismatches\":%ld}", first ? "" : ",",
                    o.vs.v[v]->name, runs_of(c, v), mismatches_of(o.j, c.cpu, v));
      first = false;
    }
    out += "]}";
  }
  out += "],\"findings\":[";
  for (size_t k = 0; k < o.findings.size(); k++) {
    const finding& f = o.findings[k];
    out += format(
        "%s{\"cpu\":%d,\"variant\":\"%s\",\"runs\":%ld,\"system\":\"%s\",\"seed\":%" PRIu64
        ",\"n\":%d,\"lda\":%d,\"decided\":%s,\"reproduced\":%s,"
        "\"expected_digest\":\"%s\",\"found_digest\":\"%s\"",
        k ? "," : "", f.cpu, o.vs.v[f.variant]->name, f.count, kind_name(f.sys.what), f.sys.seed,
        f.sys.n, f.lda, f.first.decided ? "true" : "false", f.reproduced ? "true" : "false",
        hex(f.first.expected).c_str(), hex(f.first.found).c_str());
    // The same condition under which explain fills f.diff. Otherwise these five keys are left out,
    // so a reader must not count on them.
    if (f.reproduced && f.expected_cpu >= 0)
      out += format(
          ",\"expected_from_cpu\":%d,\"element\":\"%s\",\"expected\":\"%s\","
          "\"found\":\"%s\",\"elements_differing\":%ld",
          f.expected_cpu, f.diff.element.c_str(), hex(f.diff.expected).c_str(),
          hex(f.diff.found).c_str(), f.diff.count);
    out += "}";
  }
  return out + "]}\n";
}

// The Prometheus text format wants all samples of a metric together under its HELP and TYPE lines,
// hence a separate pass over the CPUs for each metric. They are gauges because the values describe
// one check and may fall at the next.
std::string prometheus_report(const outcome& o) {
  std::string out =
      "# HELP flopsmon_check_runs Runs of one system through one kernel variant in the last "
      "check.\n# TYPE flopsmon_check_runs gauge\n";
  for (const cpu_record& c : o.recs)
    for (int v = 0; v < o.vs.count; v++)
      if (c.supported[v])
        out += format("flopsmon_check_runs{cpu=\"%d\",variant=\"%s\"} %ld\n", c.cpu,
                      o.vs.v[v]->name, runs_of(c, v));
  out +=
      "# HELP flopsmon_check_mismatches Runs of the last check that gave other bits than "
      "expected.\n# TYPE flopsmon_check_mismatches gauge\n";
  // A supported variant with no mismatches still gets a sample of 0, while an unsupported one gets
  // no series at all.
  for (const cpu_record& c : o.recs)
    for (int v = 0; v < o.vs.count; v++)
      if (c.supported[v])
        out += format("flopsmon_check_mismatches{cpu=\"%d\",variant=\"%s\"} %ld\n", c.cpu,
                      o.vs.v[v]->name, mismatches_of(o.j, c.cpu, v));
  out +=
      "# HELP flopsmon_check_systems_per_second Systems the last check factored and solved a "
      "second, with every variant, on each CPU.\n"
      "# TYPE flopsmon_check_systems_per_second gauge\n";
  for (const cpu_record& c : o.recs)
    out += format("flopsmon_check_systems_per_second{cpu=\"%d\"} %.1f\n", c.cpu,
                  c.seconds > 0 ? c.rounds / c.seconds : 0.0);
  // Carries no labels, as it belongs to the check as a whole; a value that stops advancing shows
  // that no newer check has completed.
  out += format(
      "# HELP flopsmon_check_last_complete_timestamp_seconds When the last complete check "
      "ended, in Unix seconds.\n# TYPE flopsmon_check_last_complete_timestamp_seconds gauge\n"
      "flopsmon_check_last_complete_timestamp_seconds %.3f\n",
      o.end_time);
  return out;
}

}  // namespace check
