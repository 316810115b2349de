// The real program through a pipe: three whole lines, well-formed, with readings that make
// sense together.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Runs the built program with its standard output on a pipe, reads three lines, kills it and then
// compares the readings. Each line passes through parse as it arrives, which checks its shape and
// turns it into numbers; the comparisons start only once the child is gone and three lines are in
// hand. Within a line the CPU clock must agree with user plus system time, and from one line to
// the next no reading may run backwards.
extern char** environ;

namespace {

struct Reading {
  long sec;
  long frac;
};

struct Line {
  unsigned long stamp;
  Reading r[6];  // system before/after, user before/after (µs), CPU clock before/after (ns)
  long rating;
};

// The fraction is a count of units, not decimal digits: 3.42 in microseconds is 3 + 42 * 1e-6 =
// 3.000042 s.
double seconds(const Reading& r, double unit) {
  return r.sec + r.frac * unit;
}

// Splits one line at " - " and checks its shape; fractions are raw integer counts.
bool parse(const std::string& text, Line& line, std::string& why) {
  std::vector<std::string> fields;
  size_t start = 0, at;
  while ((at = text.find(" - ", start)) != std::string::npos) {
    fields.push_back(text.substr(start, at - start));
    start = at + 3;
  }
  fields.push_back(text.substr(start));
  if (fields.size() != 8) return why = "fields: " + std::to_string(fields.size()), false;
  char* end;
  line.stamp = std::strtoul(fields[0].c_str(), &end, 10);
  if (*end) return why = "stamp", false;
  for (int k = 0; k < 6; k++) {
    const std::string& f = fields[k + 1];
    if (f.find('.') == std::string::npos || f.find('.') != f.rfind('.')) return why = f, false;
    line.r[k].sec = std::strtol(f.c_str(), &end, 10);
    if (*end != '.') return why = f, false;
    line.r[k].frac = std::strtol(end + 1, &end, 10);
    // A fraction must stay below one second of its own unit: 1000000 fails for r[3] but passes for
    // r[4].
    if (*end || line.r[k].frac < 0 || line.r[k].frac >= (k < 4 ? 1000000 : 1000000000))
      return why = f, false;
  }
  line.rating = std::strtol(fields[7].c_str(), &end, 10);
  if (*end) return why = "rating", false;
  return true;
}

TEST(EndToEnd, ThreeLinesThroughAPipe) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  char prog[] = FLOPSMON, a1[] = "--help", a2[] = "-v", a3[] = "";
  char* argv[] = {prog, a1, a2, a3, nullptr};
  pid_t pid;
  ASSERT_EQ(0, posix_spawn(&pid, FLOPSMON, &fa, nullptr, argv, environ));
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write end still open, fgets would never see end of file if the child died
  // early.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");

  std::vector<Line> lines;
  char buf[512];
  // The count is tested first, so no fourth line is read once three are in.
  while (lines.size() < 3 && std::fgets(buf, sizeof buf, in)) {
    std::string text(buf);
    ASSERT_EQ('\n', text.back()) << "torn line: " << text;
    text.pop_back();
    int separators = 0;
    for (size_t at = 0; (at = text.find(" - ", at)) != std::string::npos; at += 3) separators++;
    EXPECT_EQ(7, separators) << text;
    Line line;
    std::string why;
    ASSERT_TRUE(parse(text, line, why)) << why << " in " << text;
    lines.push_back(line);
  }
  // The program loops forever, so it has to be killed; waitpid then reaps it.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  fclose(in);
  ASSERT_EQ(3u, lines.size());

  for (size_t k = 0; k < lines.size(); k++) {
    const Line& l = lines[k];
    EXPECT_GT(l.rating, 0);
    const double sys = seconds(l.r[1], 1e-6) - seconds(l.r[0], 1e-6);
    const double user = seconds(l.r[3], 1e-6) - seconds(l.r[2], 1e-6);
    const double clock = seconds(l.r[5], 1e-9) - seconds(l.r[4], 1e-9);
    EXPECT_GE(sys, 0.0);
    EXPECT_GT(user, 0.0);
    EXPECT_GT(clock, 0.0);
    // The two sources count the same CPU time, the usage one at a coarser grain.
    EXPECT_NEAR(clock, user + sys, 0.02 + 0.05 * clock) << "line " << k;
    if (k > 0) {
      const Line& p = lines[k - 1];
      EXPECT_GE(l.stamp, p.stamp);
      // Each before reading is held against the after reading of the previous line. Field numbers
      // count from 1 with the stamp first, so r[0] is field 2.
      for (int f = 0; f < 6; f += 2) {
        const double unit = f < 4 ? 1e-6 : 1e-9;
        EXPECT_GE(seconds(l.r[f], unit), seconds(p.r[f + 1], unit)) << "field " << f + 2;
      }
    }
  }
}

}  // namespace
