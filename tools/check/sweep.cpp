// The per-CPU rounds, the judgement across CPUs and the re-runs behind each finding.
#include "sweep.hpp"

#include <sched.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

namespace check {

system_spec round_system(uint64_t base, long r) {
  if (r % 8 == 0) return fixed_system();
  return random_system(base + static_cast<uint64_t>(r - r / 8 - 1));
}

bool pin(int cpu, std::string& error) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    error = "cannot run on CPU " + std::to_string(cpu) + ": " + std::strerror(errno);
    return false;
  }
  if (sched_getcpu() != cpu) {
    error = "pinned to CPU " + std::to_string(cpu) + " but running on another";
    return false;
  }
  return true;
}

void sweep(int cpu, const variant_list& vs, uint64_t base, double seconds, cpu_record& rec) {
  rec.cpu = cpu;
  if (!pin(cpu, rec.error)) return;
  // The CPU itself says which instruction sets it runs.
  for (int v = 0; v < vs.count; v++) rec.supported[v] = vs.v[v]->supported();
  auto r = std::make_unique<result>();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  uint64_t digests[max_variants][2];
  for (long round = 0; round == 0 || std::chrono::steady_clock::now() < end; round++) {
    const system_spec s = round_system(base, round);
    int runs = 0;
    for (int v = 0; v < vs.count; v++) {
      if (!rec.supported[v]) continue;
      for (int l = 0; l < 2; l++) {
        run(*vs.v[v], s, leading_dimensions[l], *r);
        digests[v][l] = digest(*r);
        runs++;
      }
    }
    // The digest most runs gave; on a tie, the first variant's (the widest).
    uint64_t best = 0;
    int best_votes = 0;
    for (int v = 0; v < vs.count; v++) {
      if (!rec.supported[v]) continue;
      for (int l = 0; l < 2; l++) {
        int votes = 0;
        for (int w = 0; w < vs.count; w++)
          if (rec.supported[w])
            votes += (digests[w][0] == digests[v][l]) + (digests[w][1] == digests[v][l]);
        if (votes > best_votes) best = digests[v][l], best_votes = votes;
      }
    }
    rec.majority.push_back(best);
    if (best_votes < runs) {
      for (int v = 0; v < vs.count; v++)
        for (int l = 0; l < 2; l++)
          if (rec.supported[v] && digests[v][l] != best)
            rec.suspects.push_back({round, v, l, digests[v][l]});
    }
    rec.rounds = round + 1;
    if (sched_getcpu() != cpu) {
      rec.error = "moved off CPU " + std::to_string(cpu) + " while checking";
      return;
    }
  }
  rec.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

judgement judge(const std::vector<cpu_record>& recs, int variants, uint64_t fixed_answer) {
  judgement j;
  long rounds = 0;
  for (const cpu_record& c : recs) rounds = std::max(rounds, c.rounds);
  // Each CPU's suspects by round, in the order they were found.
  std::vector<std::multimap<long, const suspect*>> by_round(recs.size());
  for (size_t c = 0; c < recs.size(); c++)
    for (const suspect& s : recs[c].suspects) by_round[c].emplace(s.round, &s);
  for (long r = 0; r < rounds; r++) {
    uint64_t expected = fixed_answer;
    bool decided = true;
    if (r % 8 != 0) {
      // The CPUs' majorities, counted: the most common wins, the first CPU's group on a tie.
      auto votes = [&](uint64_t d) {
        int n = 0;
        for (const cpu_record& c : recs) n += c.rounds > r && c.majority[r] == d;
        return n;
      };
      int ran = 0, best_votes = 0;
      for (const cpu_record& c : recs) {
        if (c.rounds <= r) continue;
        ran++;
        if (const int n = votes(c.majority[r]); n > best_votes) {
          expected = c.majority[r];
          best_votes = n;
        }
      }
      for (const cpu_record& c : recs)
        if (c.rounds > r && c.majority[r] != expected && votes(c.majority[r]) == best_votes)
          decided = false;
      if (ran >= 2) j.compared_across++;
    }
    for (size_t c = 0; c < recs.size(); c++) {
      const cpu_record& rec = recs[c];
      if (rec.rounds <= r) continue;
      auto [lo, hi] = by_round[c].equal_range(r);
      if (rec.majority[r] == expected) {
        for (auto it = lo; it != hi; ++it) {
          const suspect& s = *it->second;
          j.mismatches.push_back({rec.cpu, r, s.variant, s.lda_index, expected, s.digest, decided});
        }
        continue;
      }
      // The CPU's majority is wrong: so is every run that agreed with it, and every suspect
      // but one that happens to give the expected bits.
      for (int v = 0; v < variants; v++) {
        if (!rec.supported[v]) continue;
        for (int l = 0; l < 2; l++) {
          uint64_t found = rec.majority[r];
          for (auto it = lo; it != hi; ++it)
            if (it->second->variant == v && it->second->lda_index == l) found = it->second->digest;
          if (found != expected)
            j.mismatches.push_back({rec.cpu, r, v, l, expected, found, decided});
        }
      }
    }
  }
  return j;
}

std::vector<finding> explain(const judgement& j, const std::vector<cpu_record>& recs,
                             const variant_list& vs, uint64_t base) {
  std::vector<finding> out;
  std::map<std::pair<int, int>, size_t> seen;
  for (const mismatch& m : j.mismatches) {
    auto [it, fresh] = seen.emplace(std::make_pair(m.cpu, m.variant), out.size());
    if (!fresh) {
      out[it->second].count++;
      continue;
    }
    finding f{};
    f.cpu = m.cpu;
    f.variant = m.variant;
    f.count = 1;
    f.first = m;
    f.sys = round_system(base, m.round);
    f.lda = leading_dimensions[m.lda_index];
    f.expected_cpu = -1;
    out.push_back(f);
  }
  auto found = std::make_unique<result>(), expected = std::make_unique<result>();
  std::string unused;
  for (finding& f : out) {
    const kernels::variant& v = *vs.v[f.variant];
    f.reproduced = pin(f.cpu, unused);
    if (f.reproduced) {
      run(v, f.sys, f.lda, *found);
      f.reproduced = digest(*found) != f.first.expected;
    }
    // The expected bits from another CPU first: the same variant, then any other it runs.
    for (int pass = 0; pass < 2 && f.expected_cpu < 0; pass++) {
      for (const cpu_record& c : recs) {
        if (c.cpu == f.cpu || !c.error.empty() || !pin(c.cpu, unused)) continue;
        for (int w = 0; w < vs.count && f.expected_cpu < 0; w++) {
          if (!c.supported[w] || (pass == 0) != (w == f.variant)) continue;
          run(*vs.v[w], f.sys, f.lda, *expected);
          if (digest(*expected) == f.first.expected) f.expected_cpu = c.cpu;
        }
        if (f.expected_cpu >= 0) break;
      }
    }
    // With no other CPU, another variant on the same one.
    if (f.expected_cpu < 0 && pin(f.cpu, unused)) {
      for (int w = 0; w < vs.count && f.expected_cpu < 0; w++) {
        if (w == f.variant || !vs.v[w]->supported()) continue;
        run(*vs.v[w], f.sys, f.lda, *expected);
        if (digest(*expected) == f.first.expected) f.expected_cpu = f.cpu;
      }
    }
    f.diff = difference{"", 0, 0, 0};
    if (f.expected_cpu >= 0 && f.reproduced) first_difference(*expected, *found, f.diff);
  }
  return out;
}

}  // namespace check
