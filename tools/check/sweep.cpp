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

namespace {

// One round on the calling thread: every supported variant at both leading dimensions; the
// digest most runs gave (on a tie, the first variant's: the widest), and the runs that differ.
uint64_t check_round(const variant_list& vs, const bool* supported, uint64_t base, long round,
                     result& r, std::vector<suspect>& suspects) {
  const system_spec s = round_system(base, round);
  uint64_t digests[max_variants][2];
  int runs = 0;
  for (int v = 0; v < vs.count; v++) {
    if (!supported[v]) continue;
    for (int l = 0; l < 2; l++) {
      run(*vs.v[v], s, leading_dimensions[l], r);
      digests[v][l] = digest(r);
      runs++;
    }
  }
  uint64_t best = 0;
  int best_votes = 0;
  for (int v = 0; v < vs.count; v++) {
    if (!supported[v]) continue;
    for (int l = 0; l < 2; l++) {
      int votes = 0;
      for (int w = 0; w < vs.count; w++)
        if (supported[w])
          votes += (digests[w][0] == digests[v][l]) + (digests[w][1] == digests[v][l]);
      if (votes > best_votes) best = digests[v][l], best_votes = votes;
    }
  }
  if (best_votes < runs) {
    for (int v = 0; v < vs.count; v++)
      for (int l = 0; l < 2; l++)
        if (supported[v] && digests[v][l] != best) suspects.push_back({round, v, l, digests[v][l]});
  }
  return best;
}

// The majority digest of round r on c, when c ran it.
bool ran(const cpu_record& c, long r, uint64_t& d) {
  if (r < c.rounds) {
    d = c.majority[r];
    return true;
  }
  const auto it = c.extra.find(r);
  if (it == c.extra.end()) return false;
  d = it->second;
  return true;
}

// The expected digest of a random round: the one most CPUs' majorities agree on, the first
// CPU's group on a tie; decided is false on a tie, ran counts the CPUs.
uint64_t vote(const std::vector<cpu_record>& recs, long r, bool& decided, int& count) {
  auto votes = [&](uint64_t d) {
    int n = 0;
    uint64_t e;
    for (const cpu_record& c : recs) n += ran(c, r, e) && e == d;
    return n;
  };
  uint64_t expected = 0, d;
  int best = 0;
  count = 0;
  for (const cpu_record& c : recs) {
    if (!ran(c, r, d)) continue;
    count++;
    if (const int n = votes(d); n > best) expected = d, best = n;
  }
  decided = true;
  for (const cpu_record& c : recs)
    if (ran(c, r, d) && d != expected && votes(d) == best) decided = false;
  return expected;
}

}  // namespace

void sweep(int cpu, const variant_list& vs, uint64_t base, double seconds, cpu_record& rec) {
  rec.cpu = cpu;
  if (!pin(cpu, rec.error)) return;
  // The CPU itself says which instruction sets it runs.
  for (int v = 0; v < vs.count; v++) rec.supported[v] = vs.v[v]->supported();
  auto r = std::make_unique<result>();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (long round = 0; round == 0 || std::chrono::steady_clock::now() < end; round++) {
    rec.majority.push_back(check_round(vs, rec.supported, base, round, *r, rec.suspects));
    rec.rounds = round + 1;
    if (sched_getcpu() != cpu) {
      rec.error = "moved off CPU " + std::to_string(cpu) + " while checking";
      return;
    }
  }
  rec.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<long> tied_rounds(const std::vector<cpu_record>& recs) {
  std::vector<long> tied;
  long rounds = 0;
  for (const cpu_record& c : recs) rounds = std::max(rounds, c.rounds);
  for (long r = 0; r < rounds; r++) {
    bool decided;
    int count;
    if (r % 8 == 0) continue;
    vote(recs, r, decided, count);
    if (!decided && count < static_cast<int>(recs.size())) tied.push_back(r);
  }
  return tied;
}

void run_rounds(const std::vector<long>& rounds, const variant_list& vs, uint64_t base,
                cpu_record& rec) {
  if (!pin(rec.cpu, rec.error)) return;
  auto r = std::make_unique<result>();
  uint64_t d;
  for (long round : rounds)
    if (!ran(rec, round, d))
      rec.extra[round] = check_round(vs, rec.supported, base, round, *r, rec.suspects);
}

judgement judge(const std::vector<cpu_record>& recs, int variants, uint64_t fixed_answer) {
  judgement j;
  long rounds = 0;
  for (const cpu_record& c : recs) {
    rounds = std::max(rounds, c.rounds);
    if (!c.extra.empty()) rounds = std::max(rounds, c.extra.rbegin()->first + 1);
  }
  // Each CPU's suspects by round, in the order they were found.
  std::vector<std::multimap<long, const suspect*>> by_round(recs.size());
  for (size_t c = 0; c < recs.size(); c++)
    for (const suspect& s : recs[c].suspects) by_round[c].emplace(s.round, &s);
  for (long r = 0; r < rounds; r++) {
    uint64_t expected = fixed_answer;
    bool decided = true;
    if (r % 8 != 0) {
      int count;
      expected = vote(recs, r, decided, count);
      if (count >= 2) j.compared_across++;
    }
    for (size_t c = 0; c < recs.size(); c++) {
      const cpu_record& rec = recs[c];
      uint64_t majority;
      if (!ran(rec, r, majority)) continue;
      auto [lo, hi] = by_round[c].equal_range(r);
      if (majority == expected) {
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
          uint64_t found = majority;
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
