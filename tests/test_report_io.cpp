// The report's command line, its --follow window, the files it writes and the line splitter.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "drivers.hpp"
#include "exporter.hpp"
#include "exporters.hpp"
#include "files.hpp"
#include "lines.hpp"
#include "options.hpp"
#include "record.hpp"
#include "totals.hpp"
#include "window.hpp"

namespace {

// Drives the report library's option parser, follow window, running totals, atomic file writer and
// line reader with small synthetic inputs, and compares what comes back with figures worked out by
// hand. The option tests run tables of arguments through parse_options and compare both the result
// and the exact message. The window and totals tests feed records built here, which differ in
// stamp and rating. The file tests share a fixture that supplies a fresh temporary folder, and two
// of them fork a child so that a signal or a resource limit strikes the writer and not the test
// runner. The line reader is fed over a socket from a second thread.
report::Record record(uint32_t stamp, int32_t rating, int64_t clock_ns = 0) {
  report::Record r{};
  r.stamp = stamp;
  // The second reading lies one nanosecond after the first, and both are split from the total so
  // that a carry comes out right: 999999999 gives {0, 999999999} and then {1, 0}. So short a span
  // is below the 10 ms from which a run is judged misbooked, so these records count as ordinary
  // runs although their user time is zero.
  r[report::Field::kClockBefore] = {clock_ns / 1000000000, clock_ns % 1000000000};
  r[report::Field::kClockAfter] = {(clock_ns + 1) / 1000000000, (clock_ns + 1) % 1000000000};
  r.rating = rating;
  return r;
}

TEST(ReportOptions, ParsesAndNamesTheRealOffender) {
  const struct {
    std::vector<std::string> args;
    report::Parsed result;
    std::string error;
  } cases[] = {
      {{"--json", "a.log"}, report::Parsed::kRun, ""},
      {{"--jsonl"}, report::Parsed::kRun, ""},
      {{"--js"}, report::Parsed::kError, "ambiguous option: --js"},
      {{"--prom=x.prom", "--min-d", "25"}, report::Parsed::kRun, ""},
      {{"-xy", "a.log"},
       report::Parsed::kError,
       "unknown option: -xy (options are long: --help lists them)"},
      {{"--csv", "--csv"}, report::Parsed::kRun, ""},
      {{"--csv", "--jsonl"}, report::Parsed::kError, "--csv and --jsonl exclude each other"},
      {{"--json", "--csv"}, report::Parsed::kError, "--json and --csv exclude each other"},
      {{"--interval", "0.005"},
       report::Parsed::kError,
       "--interval takes a number of seconds from 0.01 to 1000000000, not '0.005'"},
      {{"--window", "2e9"},
       report::Parsed::kError,
       "--window takes a number of seconds from 1 to 1000000000, not '2e9'"},
      {{"--min-drop", "100"},
       report::Parsed::kError,
       "--min-drop takes a percentage above 0 and below 100, not '100'"},
      {{"--min-seconds", "nan"},
       report::Parsed::kError,
       "--min-seconds takes a number of seconds from 1 to 1000000, not 'nan'"},
      {{"--min-share", "1"},
       report::Parsed::kError,
       "--min-share takes a ratio above 0 and below 1, not '1'"},
      {{"--min-share=0"},
       report::Parsed::kError,
       "--min-share takes a ratio above 0 and below 1, not '0'"},
      {{"--min-sh", "0.5"}, report::Parsed::kRun, ""},
      {{"--min-s", "60"}, report::Parsed::kError, "ambiguous option: --min-s"},
      {{"--baseline", "0"},
       report::Parsed::kError,
       "--baseline takes a rating in kflops above 0 and at most 2147483647, not '0'"},
      {{"--svg"}, report::Parsed::kError, "--svg needs an argument"},
      {{"--svg="}, report::Parsed::kError, "--svg needs a file name"},
      {{"--prometheus", ""}, report::Parsed::kError, "--prometheus needs a file name"},
      {{"--follow=1"}, report::Parsed::kError, "--follow takes no argument"},
      {{"--follow", "a.log", "b.log"},
       report::Parsed::kError,
       "--follow reads one input: a file it follows by name, or -"},
      {{"--follow", "a.log"}, report::Parsed::kRun, ""},
      {{"--relative", "a.log"}, report::Parsed::kError, "--relative needs --svg"},
      {{"--bogus"}, report::Parsed::kError, "unknown option: --bogus"},
      // Numbers in plain decimal form only.
      {{"--min-seconds", "0x10"},
       report::Parsed::kError,
       "--min-seconds takes a number of seconds from 1 to 1000000, not '0x10'"},
      {{"--interval", "0x1p3"},
       report::Parsed::kError,
       "--interval takes a number of seconds from 0.01 to 1000000000, not '0x1p3'"},
      {{"--window", " 5"},
       report::Parsed::kError,
       "--window takes a number of seconds from 1 to 1000000000, not ' 5'"},
      {{"--window", "+5"},
       report::Parsed::kError,
       "--window takes a number of seconds from 1 to 1000000000, not '+5'"},
      {{"--min-drop", "inf"},
       report::Parsed::kError,
       "--min-drop takes a percentage above 0 and below 100, not 'inf'"},
      {{"--min-drop", "5."}, report::Parsed::kRun, ""},
      {{"--min-drop", ".5"}, report::Parsed::kRun, ""},
      {{"--min-drop", "."},
       report::Parsed::kError,
       "--min-drop takes a percentage above 0 and below 100, not '.'"},
      {{"--min-drop", "5e"},
       report::Parsed::kError,
       "--min-drop takes a percentage above 0 and below 100, not '5e'"},
      {{"--window", "1e9", "--interval", "1E+9"}, report::Parsed::kRun, ""},
      {{"--", "--csv"}, report::Parsed::kRun, ""},
      {{"--help", "--bogus"}, report::Parsed::kHelp, ""},
      {{"--version"}, report::Parsed::kVersion, ""},
  };
  for (const auto& c : cases) {
    report::Options o;
    std::string error;
    EXPECT_EQ(c.result, report::parse_options(c.args, o, error)) << c.args[0];
    EXPECT_EQ(c.error, error) << c.args[0];
  }
  report::Options o;
  std::string error;
  ASSERT_EQ(
      report::Parsed::kRun,
      report::parse_options({"--prom=x.prom", "--min-d", "25", "-", "--", "--csv"}, o, error));
  ASSERT_EQ(1u, o.outputs.size());
  EXPECT_STREQ("prometheus", o.outputs[0].row->name);
  EXPECT_EQ("x.prom", o.outputs[0].file);
  EXPECT_DOUBLE_EQ(0.25, o.slowdowns.min_drop);
  EXPECT_DOUBLE_EQ(0.8, o.starvations.min_share);
  report::Options share;
  ASSERT_EQ(report::Parsed::kRun, report::parse_options({"--min-share", "0.6"}, share, error));
  EXPECT_DOUBLE_EQ(0.6, share.starvations.min_share);
  EXPECT_EQ((std::vector<std::string>{"-", "--csv"}), o.inputs);
  report::Options j;
  ASSERT_EQ(report::Parsed::kRun, report::parse_options({"--json"}, j, error));
  ASSERT_EQ(1u, j.outputs.size());
  EXPECT_STREQ("json", j.outputs[0].row->name);
  EXPECT_EQ((std::vector<std::string>{"-"}), j.inputs);
}

// A --label must add a new, valid label name: one the metrics set themselves, or a second of
// the same name, would appear twice in a series, and a scrape that meets that drops every series
// of the file; names starting with __ are Prometheus's own.
TEST(ReportOptions, LabelsOnlyNewValidNames) {
  const struct {
    std::vector<std::string> args;
    std::string rejected;  // the offending value, "" when the arguments are accepted
  } cases[] = {
      {{"--label", "cpu=3", "--label=rack=b 2"}, ""},
      {{"--label", "versions=x", "--label", "kernel_=y", "--label", "_x=1"}, ""},
      {{"--label", "cpu=1", "--label", "cpu=2"}, "cpu=2"},
      {{"--label", "1x=2"}, "1x=2"},
      {{"--label", "__name__=x"}, "__name__=x"},
      {{"--label", "__x=1"}, "__x=1"},
      {{"--label", "=x"}, "=x"},
      {{"--label", "cpu"}, "cpu"},
      {{"--label", "cpu-x=1"}, "cpu-x=1"},
      {{"--label", "input=x"}, "input=x"},
      {{"--label", "version=x"}, "version=x"},
      {{"--label", "kernel=x"}, "kernel=x"},
      {{"--label", "le=1"}, "le=1"},
      {{"--label", "cause=x"}, "cause=x"},
      // ... and flopsmon_cpu_info's.
      {{"--label", "vendor=x"}, "vendor=x"},
      {{"--label", "model_name=x"}, "model_name=x"},
      {{"--label", "microcode=x"}, "microcode=x"},
      {{"--label", "mode=", "--label", "family_=x"}, ""},
  };
  for (const auto& c : cases) {
    report::Options o;
    std::string error;
    const report::Parsed got = report::parse_options(c.args, o, error);
    SCOPED_TRACE(c.args.back());
    if (c.rejected.empty()) {
      EXPECT_EQ(report::Parsed::kRun, got);
      EXPECT_EQ("", error);
    } else {
      EXPECT_EQ(report::Parsed::kError, got);
      EXPECT_EQ(
          "--label takes NAME=VALUE with a new label name of letters, digits and _ (not "
          "input, le, version, kernel, cause, vendor, family, model, model_name, microcode or "
          "__...), not '" +
              c.rejected + "'",
          error);
    }
  }
}

// --interval may be up to 1e9 s: the wait for it must hold in the int that poll takes.
TEST(ReportOptions, WaitsFitAnIntAndRoundUp) {
  // Rounding up keeps a tiny wait from becoming 0, which would make poll return at once and the
  // loop spin: 0.0001 s is 0.1 ms and gives 1. A negative time gives 0, since poll takes a
  // negative timeout as no limit. 2147484 s would be 2147484000 ms, just past the largest int of
  // 2147483647, and is held to 86400000 ms, one day; a longer wait has to be made of several.
  const struct {
    double seconds;
    int ms;
  } cases[] = {
      {-1, 0}, {0, 0}, {0.0001, 1}, {0.01, 10}, {15, 15000}, {2147484, 86400000}, {1e9, 86400000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ms, report::wait_ms(c.seconds)) << c.seconds;
}

TEST(ReportWindow, KeepsExactlyTheLastSecondsAndEmptiesOnAClockSetBack) {
  report::FollowWindow w(300);
  for (uint32_t t = 10000; t < 10300; t++) w.push(record(t, 100), t);
  EXPECT_EQ(300u, w.size());
  w.push(record(10300, 100), 1);  // 10000 is now 300 s old: out
  EXPECT_EQ(300u, w.size());
  EXPECT_EQ(10001, w.figures({}).first_stamp);
  // The clock set back: nothing from before stays.
  for (uint32_t t = 5000; t < 6000; t++) w.push(record(t, 7), t);
  EXPECT_EQ(300u, w.size());
  EXPECT_EQ(1, w.resets());
  const report::Stats s = w.figures({});
  EXPECT_EQ(5700, s.first_stamp);
  EXPECT_EQ(7, s.min);
  // A pause longer than a run's packed stamp step holds: that run, kept whole, slides to the
  // front with its own stamp.
  report::FollowWindow paused(300);
  for (uint32_t t = 20000; t < 20100; t++) paused.push(record(t, 100), t);
  for (uint32_t t = 20400; t < 20700; t++) paused.push(record(t, 100), t);
  EXPECT_EQ(300u, paused.size());
  EXPECT_EQ(20400, paused.figures({}).first_stamp);
  // Across the 32-bit wrap the window counts on.
  report::FollowWindow wrap(10);
  for (uint32_t t = 4294967290u, k = 0; k < 20; t++, k++) wrap.push(record(t, 5), k);
  EXPECT_EQ(10u, wrap.size());
  EXPECT_EQ(0, wrap.resets());
  // Its figures keep the stream's own stamps once the window lies wholly past the wrap.
  EXPECT_EQ(4294967300, wrap.figures({}).first_stamp);
}

// The detector lists the slowdowns in the window afresh at each pass, so the same one comes back
// with a later end, or with a later start once its first runs have left. The total has to
// recognise it by its place in time rather than by equal figures.
TEST(ReportWindow, CountsEachSlowdownOnceAsTheWindowSlides) {
  report::Totals t;
  report::Slowdowns s;
  // The first two numbers are the start and end stamps; they are what changes between the passes
  // below.
  s.events = {{100, 200, 0, 0, 1, 2, 0.5}};
  t.count(s, 0);
  s.events = {{100, 260, 0, 0, 1, 2, 0.5}};  // the same one, grown
  t.count(s, 0);
  EXPECT_EQ(1, t.slowdowns);
  // The event from 120 to 260 starts before the end already counted, 260, so it is the old one cut
  // short. The one at 400 starts after it and adds one.
  s.events = {{120, 260, 0, 0, 1, 2, 0.5}, {400, 500, 0, 0, 1, 2, 0.5}};  // its start evicted
  t.count(s, 0);
  EXPECT_EQ(2, t.slowdowns);
  // It ends at 80, before anything counted so far. The changed reset number in the second argument
  // is what lets it count as new.
  s.events = {{50, 80, 0, 0, 1, 2, 0.5}};  // after a clock set back: new
  t.count(s, 1);
  EXPECT_EQ(3, t.slowdowns);
  // A bound belongs to the bucket below it: 1000000 goes into bucket 0 and 1000001 into bucket 1.
  // One more slot after the last bound takes the ratings above it, so counts holds kBuckets + 1
  // entries.
  report::RatingHistogram h;
  for (int32_t r : {500000, 1000000, 1000001, 20000000, 209000000, 209000001}) h.add(r);
  EXPECT_EQ(2, h.counts[0]);   // at most 1e6 kflops
  EXPECT_EQ(1, h.counts[1]);   // above it, at most 1.1e6
  EXPECT_EQ(1, h.counts[33]);  // 2e7: above 1.91e7, at most 2.09e7
  EXPECT_EQ(1, h.counts[report::RatingHistogram::kBuckets - 1]);  // 2.09e8
  EXPECT_EQ(1, h.counts[report::RatingHistogram::kBuckets]);
  EXPECT_EQ(6, h.count);
}

// The buckets cover 1e9 to 2e11 flops/s in steps of at most 10 %, rising.
TEST(ReportHistogram, BoundsFitTheRatings) {
  // The bounds are in kflops: 1e6 stands for 1e9 flops/s and 2e8 for 2e11.
  const double* b = report::RatingHistogram::kBounds;
  const int n = report::RatingHistogram::kBuckets;
  EXPECT_LE(b[0], 1e6);
  EXPECT_GE(b[n - 1], 2e8);
  for (int k = 1; k < n; k++) {
    EXPECT_GT(b[k], b[k - 1]) << k;
    // The small allowance is for rounding in the division, as a step of exactly 10 %, such as 1e6
    // to 1.1e6, need not come out as the double 1.1.
    EXPECT_LE(b[k] / b[k - 1], 1.1 + 1e-12) << k << ": " << b[k - 1] << " to " << b[k];
  }
}

// Gives each file test an empty folder of its own and removes it afterwards, so leftovers in it
// come from that test alone.
class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array ending in six X: mkdtemp puts the chosen name into it, and the
    // folder's path is read back from there.
    char tmpl[] = "/tmp/report-files-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    [[maybe_unused]] const int rc = std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string read(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return "<none>";
    char buf[256];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return std::string(buf, n);
  }
  // Tells whether names starting with a dot exist: 0 for none, 1 for some, not how many. The
  // writer's temporary names start with a dot and the tests' own files do not, so the finished
  // files are not counted.
  int entries() {
    return std::system(("test $(ls -A '" + dir + "' | grep -c '^\\.') -eq 0").c_str()) == 0 ? 0 : 1;
  }
  std::string dir;
};

TEST_F(ReportFiles, ReplacesRegularFilesAndLinkTargetsAndRefusesTheRest) {
  std::string error;
  const std::string plain = dir + "/m.prom";
  ASSERT_TRUE(report::write_atomically(plain, "one\n", error)) << error;
  // The second write covers replacing a file that exists, the first creating one.
  ASSERT_TRUE(report::write_atomically(plain, "two\n", error)) << error;
  EXPECT_EQ("two\n", read(plain));
  // A link stays a link; its target gets the new text.
  const std::string link = dir + "/link.prom";
  // The link's text is relative, so it has to be resolved against the link's folder; taken from
  // the working directory it would name another file.
  ASSERT_EQ(0, symlink("m.prom", link.c_str()));
  ASSERT_TRUE(report::write_atomically(link, "three\n", error)) << error;
  struct stat st;
  // lstat looks at the link itself. A rename straight onto the link's path would have put a
  // regular file in its place, and stat could not show that.
  ASSERT_EQ(0, lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("three\n", read(plain));
  // A dangling link creates its target.
  const std::string dangling = dir + "/dangling.prom";
  // The target does not exist yet, so it cannot be found by asking for an existing file; the
  // link's text has to be read.
  ASSERT_EQ(0, symlink("new.prom", dangling.c_str()));
  ASSERT_TRUE(report::write_atomically(dangling, "four\n", error)) << error;
  EXPECT_EQ("four\n", read(dir + "/new.prom"));
  // A FIFO and a folder are left as they are.
  const std::string fifo = dir + "/fifo.prom";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  // The refusal must come before the FIFO is opened for writing, which would block for want of a
  // reader and hang the test.
  EXPECT_FALSE(report::write_atomically(fifo, "x", error));
  EXPECT_EQ("will not replace " + fifo + ": not a regular file", error);
  ASSERT_EQ(0, lstat(fifo.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // What counts is the kind of the file at the end of the link, so a link to a FIFO is refused
  // like the FIFO itself.
  const std::string to_fifo = dir + "/to-fifo.prom";
  ASSERT_EQ(0, symlink("fifo.prom", to_fifo.c_str()));
  EXPECT_FALSE(report::write_atomically(to_fifo, "x", error));
  EXPECT_FALSE(report::write_atomically(dir, "x", error));
  EXPECT_FALSE(report::write_atomically("/dev/null", "x", error));
  struct stat null;
  // Run as root, a rename over /dev/null would succeed and replace the device for the whole
  // system, so the refusal alone is not enough: the device must still be there.
  ASSERT_EQ(0, stat("/dev/null", &null));
  EXPECT_TRUE(S_ISCHR(null.st_mode));
  EXPECT_FALSE(report::write_atomically(dir + "/missing/m.prom", "x", error));
  // Checked after the successes and the refusals together, so a temporary file left by any of the
  // writes above shows here.
  EXPECT_EQ(0, entries()) << "a temporary file was left behind";
}

// A link in a sticky folder everyone may write to is followed only when its owner is the caller
// or the folder's owner, as the kernel would: otherwise another user's link could make a root
// run replace any file.
struct StickyCase {
  const char* name;
  // Carries the sticky bit, 01000, along with the permissions; the rule needs both that bit and
  // write access for everyone.
  mode_t folder_mode;
  int folder_owner, link_owner;  // 0 for root, 1 for another user
  bool followed;
};

// Built on the file fixture, so each case starts with a new folder and sets its own owners and
// mode.
class ReportStickyLinks : public ReportFiles, public testing::WithParamInterface<StickyCase> {};

TEST_P(ReportStickyLinks, FollowsAsTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  const StickyCase& c = GetParam();
  constexpr uid_t kOther = 65534;
  const std::string shared = dir + "/shared", target = dir + "/root-only.prom";
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_EQ(0, chown(shared.c_str(), c.folder_owner == 0 ? 0 : kOther, 0));
  // Set by chmod rather than through mkdir, whose mode is cut by the umask: with 022, a folder
  // asked for as 0777 would come out as 0755 and no longer be writable by everyone.
  ASSERT_EQ(0, chmod(shared.c_str(), c.folder_mode));
  std::string error;
  // The target lies outside the shared folder and is written by its direct path, so the outcome
  // below depends on the link alone.
  ASSERT_TRUE(report::write_atomically(target, "old\n", error)) << error;
  const std::string link = shared + "/m.prom";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  // lchown changes the link's owner; chown would follow the link and change the target's.
  ASSERT_EQ(0, lchown(link.c_str(), c.link_owner == 0 ? 0 : kOther, 0));
  EXPECT_EQ(c.followed, report::write_atomically(link, "new\n", error)) << error;
  // The target's text is checked besides the return value: a refusal must come before anything is
  // replaced.
  EXPECT_EQ(c.followed ? "new\n" : "old\n", read(target));
  if (!c.followed) {
    EXPECT_EQ("will not follow " + link +
                  ": a link in a shared sticky folder, owned by neither you nor the folder's owner",
              error);
  }
}

// The first case alone is refused: sticky, writable by everyone, and a link owned by neither the
// caller nor the folder's owner. Each of the others changes one condition: the caller owns the
// link, the folder's owner owns it, the sticky bit is off, or others may not write.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportStickyLinks,
    testing::Values(StickyCase{"others_link_in_shared_sticky", 01777, 0, 1, false},
                    StickyCase{"own_link_in_shared_sticky", 01777, 0, 0, true},
                    StickyCase{"folder_owners_link_in_shared_sticky", 01777, 1, 1, true},
                    StickyCase{"others_link_in_shared_plain", 0777, 0, 1, true},
                    StickyCase{"others_link_in_private_sticky", 01755, 0, 1, true}),
    [](const testing::TestParamInfo<StickyCase>& i) { return i.param.name; });

// A signal while the temporary file is being written removes it, and the old file stays.
TEST_F(ReportFiles, SignalsRemoveTheTemporaryFile) {
  std::string error;
  const std::string path = dir + "/m.prom";
  ASSERT_TRUE(report::write_atomically(path, "old\n", error)) << error;
  for (int sig : {SIGTERM, SIGINT}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Called in the child, so the test runner keeps its own signal handling.
      report::remove_temporary_on_signals();
      // 268435456 bytes, 256 MiB.
      const std::string big(1u << 28, 'x');  // takes long enough to be caught writing
      std::string e;
      report::write_atomically(path, big, e);
      // _exit ends the child without the runner's exit handlers or the fixture's TearDown, which
      // would delete the folder the parent is still using. If the write finishes before the
      // signal, the child exits normally and the parent's check fails.
      _exit(0);
    }
    // Wait for the temporary file to appear, then stop the writer.
    bool seen = false;
    // At most 20000 looks with 100 microseconds between them, at least two seconds in all, so a
    // writer that never makes its file cannot hang the test.
    for (int k = 0; k < 20000 && !seen; k++) {
      DIR* d = opendir(dir.c_str());
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind(".m.prom.", 0) == 0) seen = true;
      closedir(d);
      if (!seen) usleep(100);
    }
    // Sent even when no file was seen, and the child is waited for before the assertion, so a
    // failed test leaves no writer running.
    kill(child, sig);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(seen);
    // The process must die of the signal itself: cleaning up and then exiting with a code would
    // hide the interruption from whoever started it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(0, entries()) << "a temporary file was left behind";
    EXPECT_EQ("old\n", read(path));
  }
}

// Lines arrive in chunks of any size, split anywhere, and come out the same.
TEST(ReportLineReader, SameLinesWhateverTheChunks) {
  // A fixed seed gives the same text on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  std::string data;
  std::vector<std::string> want;
  for (int k = 0; k < 400; k++) {
    // Lengths from 0 to 149, so empty lines occur and have to come out as lines too.
    std::string line(rng() % 150, 'a' + static_cast<char>(k % 26));
    // True for k = 5, 102, 199, 296 and 393: five lines, each at least one byte over the limit and
    // up to 9000 over, so that a skipped line may span several chunks.
    if (k % 97 == 5) line = std::string(report::kMaxLine + 1 + rng() % 9000, 'x');
    data += line + "\n";
    want.push_back(line.size() > report::kMaxLine ? "<too long>" : line);
  }
  // No newline follows, so this last piece must be reported as torn and not as a line.
  data += "torn";
  want.push_back("<torn>");
  for (int round = 0; round < 20; round++) {
    int sv[2];
    // A packet socket keeps the writes apart, so a read never joins two chunks and the splits fall
    // where the writer put them. What does not fit the reader's buffer in one read is lost, so
    // chunks larger than its free room would break the test.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv));
    // Writes from a thread of its own, because the socket holds a limited amount and the writer
    // blocks until the reader takes some. The round is the seed, so each round has its own splits.
    std::thread writer([&, fd = sv[1], seed = round]() {
      std::mt19937 chunks(static_cast<unsigned>(seed));
      for (size_t at = 0; at < data.size();) {
        const size_t n = std::min(data.size() - at, 1 + static_cast<size_t>(chunks() % 5000));
        if (write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
      }
      // Closing this end is what lets the reader see the end of the input and hand out the torn
      // piece.
      close(fd);
    });
    report::LineReader reader(sv[0]);
    std::vector<std::string> got;
    const char* p;
    size_t len;
    for (;;) {
      // Even rounds wait without a limit, odd ones with one. A wait that runs out returns kWait,
      // and the next call must go on without losing a partly read line.
      const auto kind = reader.next(p, len, round % 2 == 0 ? -1 : 1000);
      // An error ends the loop as well; the lines missing from got then fail the comparison below.
      if (kind == report::LineReader::Kind::kEnd || kind == report::LineReader::Kind::kError) break;
      if (kind == report::LineReader::Kind::kWait) continue;
      if (kind == report::LineReader::Kind::kTooLong)
        got.push_back("<too long>");
      else if (kind == report::LineReader::Kind::kTorn)
        got.push_back("<torn>");
      else
        got.emplace_back(p, len);
    }
    writer.join();
    close(sv[0]);
    EXPECT_EQ(want, got) << "round " << round;
  }
}

}  // namespace

namespace {

// A write that fails once the temporary file exists (here at a file size limit, as on a full
// disk) leaves no temporary file, and the file it was to replace as it was, or absent.
TEST_F(ReportFiles, AWriteThatFailsHalfwayLeavesNoFileBehind) {
  std::string error;
  // One path has a file already and the other has none, so both outcomes of a failed write are
  // covered: the old text stays, or nothing appears.
  const std::string old_file = dir + "/old.prom";
  ASSERT_TRUE(report::write_atomically(old_file, "old\n", error)) << error;
  const std::string new_file = dir + "/new.prom";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit is the child's own: 4 KiB lets the temporary file be made and partly written.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    // Lowers the soft limit and keeps the hard one, which needs no privilege. With SIGXFSZ
    // ignored, a write past 4096 bytes returns the error "File too large" instead of killing the
    // process.
    lim.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
    // 65536 bytes, sixteen times the limit, so the write cannot complete.
    const std::string big(1 << 16, 'x');
    std::string e;
    // A failed expectation in the child would not reach the parent's results, so the outcome
    // travels in the exit status: 0 for the right failures, 1 for a wrong one, 3 if the limit
    // could not be set.
    int bad = 0;
    for (const std::string& path : {old_file, new_file})
      if (report::write_atomically(path, big, e) ||
          e != "cannot write " + path + ": File too large")
        bad = 1;
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // The exit status has a meaning only after a normal exit, so that is established first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "a write past the limit did not fail as it should";
  EXPECT_EQ(0, entries()) << "a temporary file was left behind";
  EXPECT_EQ("old\n", read(old_file));
  EXPECT_EQ("<none>", read(new_file));
}

}  // namespace

namespace {

// Files as any Unix tool makes them: a new one 0666 less the umask, whatever the umask; a
// replaced one keeps its mode, whatever the umask.
TEST_F(ReportFiles, NewFilesTakeTheUmaskAndReplacedOnesKeepTheirMode) {
  const mode_t saved = umask(0);
  const struct {
    mode_t mask, want;
  } fresh[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}, {0277, 0400}};
  std::string error;
  struct stat st;
  for (const auto& c : fresh) {
    umask(c.mask);
    const std::string path = dir + "/new-" + std::to_string(c.mask) + ".prom";
    ASSERT_TRUE(report::write_atomically(path, "x\n", error)) << error;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(c.want, st.st_mode & 07777) << "umask " << std::oct << c.mask;
  }
  umask(077);
  for (const mode_t mode : {0600, 0640, 0444, 0664, 0755}) {
    const std::string path = dir + "/kept-" + std::to_string(mode) + ".prom";
    ASSERT_TRUE(report::write_atomically(path, "old\n", error)) << error;
    ASSERT_EQ(0, chmod(path.c_str(), mode));
    ASSERT_TRUE(report::write_atomically(path, "new\n", error)) << error;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(mode, st.st_mode & 07777) << std::oct << mode;
    EXPECT_EQ("new\n", read(path));
  }
  umask(saved);
  EXPECT_EQ(0, entries()) << "a temporary file was left behind";
}

// A replaced file keeps its owner and group where the caller may give them (root), set-id bits
// included; a caller who may not becomes the owner, with the old permissions and no set-id bit.
TEST_F(ReportFiles, AReplacedFileKeepsItsOwnerWhereTheCallerMaySetIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  constexpr uid_t kOwner = 65534, kCaller = 4242;
  const std::string path = dir + "/m.prom";
  std::string error;
  ASSERT_TRUE(report::write_atomically(path, "old\n", error)) << error;
  ASSERT_EQ(0, chown(path.c_str(), kOwner, kOwner));
  ASSERT_EQ(0, chmod(path.c_str(), 02640));
  ASSERT_TRUE(report::write_atomically(path, "root\n", error)) << error;
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(kOwner, st.st_uid);
  EXPECT_EQ(kOwner, st.st_gid);
  EXPECT_EQ(02640u, st.st_mode & 07777);

  ASSERT_EQ(0, chmod(dir.c_str(), 0777));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kCaller, kCaller, kCaller) != 0 ||
        setresuid(kCaller, kCaller, kCaller) != 0)
      _exit(3);
    std::string e;
    _exit(report::write_atomically(path, "other\n", e) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(kCaller, st.st_uid);
  EXPECT_EQ(kCaller, st.st_gid);
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ("other\n", read(path));
}

// The calls that make a replacement last, in the order that matters, seen through the linker's
// wrappers: the data synced, then the rename, then the folder synced.
std::vector<std::string>* durability_calls = nullptr;
ino_t durability_folder = 0;

}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  struct stat st;
  if (durability_calls != nullptr && fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode))
      durability_calls->push_back(st.st_ino == durability_folder ? "sync folder" : "sync other");
    else
      durability_calls->push_back("sync file of " + std::to_string(st.st_size) + " bytes");
  }
  return __real_fsync(fd);
}
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
  if (durability_calls != nullptr) durability_calls->push_back("rename");
  return __real_rename(from, to);
}

namespace {

TEST_F(ReportFiles, SyncsTheDataBeforeTheRenameAndTheFolderAfter) {
  struct stat st;
  ASSERT_EQ(0, stat(dir.c_str(), &st));
  durability_folder = st.st_ino;
  std::vector<std::string> calls;
  durability_calls = &calls;
  std::string error;
  const bool written = report::write_atomically(dir + "/m.prom", "12345\n", error);
  durability_calls = nullptr;
  ASSERT_TRUE(written) << error;
  EXPECT_EQ((std::vector<std::string>{"sync file of 6 bytes", "rename", "sync folder"}), calls);
}

// An exporter only names the file its document goes to; either driver has it written by that
// writer, so the file is replaced whole, never written in place.
class FileDocument : public report::Exporter {
 public:
  explicit FileDocument(std::string path) : path_(std::move(path)) {}
  report::Document finish() override { return {path_, "12345\n"}; }

 private:
  std::string path_;
};

TEST_F(ReportFiles, BothDriversWriteAnExportersFileThroughTheWriter) {
  struct stat st;
  ASSERT_EQ(0, stat(dir.c_str(), &st));
  durability_folder = st.st_ino;
  const std::string hand = FIXTURES "/hand.log", path = dir + "/m.prom";
  for (const bool follow : {false, true}) {
    report::Exporters exporters;
    exporters.push_back(std::make_unique<FileDocument>(path));
    std::vector<std::string> calls;
    durability_calls = &calls;
    int status;
    if (follow) {
      // To the end of standard input, and no interval passes before it: one document.
      const int fd = open(hand.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const int saved = dup(STDIN_FILENO);
      dup2(fd, STDIN_FILENO);
      close(fd);
      status = report::run_follow("-", 3600, 1e9, exporters, {}, {});
      dup2(saved, STDIN_FILENO);
      close(saved);
    } else {
      status = report::run_batch({hand}, exporters, {}, {});
    }
    durability_calls = nullptr;
    EXPECT_EQ(0, status) << follow;
    EXPECT_EQ((std::vector<std::string>{"sync file of 6 bytes", "rename", "sync folder"}), calls)
        << follow;
    EXPECT_EQ("12345\n", read(path));
    unlink(path.c_str());
  }
}

}  // namespace

namespace {

// What --follow cannot write it refuses, rather than run and write nothing.
TEST(ReportOptions, FollowRefusesTheOutputsItCannotWrite) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--follow", "--json"}, "--follow writes no summary; use --prometheus, --csv or --jsonl"},
      {{"--json", "--follow", "-"},
       "--follow writes no summary; use --prometheus, --csv or --jsonl"},
      {{"--follow", "--svg", "x.svg"}, "--follow does not plot; run --svg on the saved log"},
      // The plot that would never be written is named first, in whatever order they came.
      {{"--follow", "--json", "--svg", "x.svg"},
       "--follow does not plot; run --svg on the saved log"},
      {{"--follow"}, ""},
      {{"--follow", "--csv"}, ""},
      {{"--follow", "--jsonl", "-"}, ""},
      {{"--follow", "--prometheus", "x.prom"}, ""},
  };
  for (const auto& c : cases) {
    report::Options o;
    std::string error;
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const report::Parsed got = report::parse_options(c.args, o, error);
    EXPECT_EQ(c.error.empty() ? report::Parsed::kRun : report::Parsed::kError, got) << line;
    EXPECT_EQ(c.error, error) << line;
  }
}

// The exporters the options make and where each one's document goes: standard output ("-")
// first, which is the summary's unless a format takes its place there (and none under
// --follow), then the files in the table's order, each the last one named.
TEST(ReportOptions, TheExportersOfTheOptionsAndWhereTheyWrite) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> documents;
  } cases[] = {
      {{}, {"-"}},
      {{"--follow"}, {}},
      {{"--prometheus", "m.prom", "--csv"}, {"-", "m.prom"}},
      {{"--prometheus=a", "--svg", "p.svg", "--prometheus", "b", "--json"}, {"-", "p.svg", "b"}},
      {{"--svg", "p.svg", "--relative", "x.log", "y.log"}, {"-", "p.svg"}},
      {{"--follow", "--prometheus", "m.prom", "--jsonl"}, {"-", "m.prom"}},
  };
  for (const auto& c : cases) {
    report::Options o;
    std::string error, line;
    for (const std::string& a : c.args) line += a + " ";
    ASSERT_EQ(report::Parsed::kRun, report::parse_options(c.args, o, error)) << line << error;
    std::vector<std::string> documents;
    for (const auto& e : report::make_exporters(o, "v", "k")) {
      const std::string file = e->finish().file;
      documents.push_back(file.empty() ? "-" : file);
    }
    EXPECT_EQ(c.documents, documents) << line;
  }
}

// An unrated run counts as a run and as unrated, and stays out of the rating histogram.
TEST(ReportWindow, TotalsKeepUnratedRunsOutOfTheHistogram) {
  report::Totals t;
  for (int32_t rating : {100000, report::kUnrated, 20000000, report::kUnrated})
    t.add(record(1000, rating));
  EXPECT_EQ(4, t.runs);
  EXPECT_EQ(2, t.unrated);
  EXPECT_EQ(2, t.ratings.count);
  // 100000 + 20000000: an unrated run's placeholder is a large negative number and would ruin the
  // sum if it were added.
  EXPECT_EQ(20100000, t.ratings.sum);
  long counted = 0;
  // Adds up all the slots, the one above the last bound included, so an unrated run put into any
  // of them would show.
  for (long c : t.ratings.counts) counted += c;
  EXPECT_EQ(2, counted);
  EXPECT_EQ(1, t.ratings.counts[0]);
  // 20000000 kflops falls in the first bucket whose bound reaches it.
  int k = 0;
  while (report::RatingHistogram::kBounds[k] < 20000000) k++;
  // Found by searching the bounds, so this holds when buckets are added or moved; with the present
  // ones k is 33.
  EXPECT_EQ(1, t.ratings.counts[k]);
}

}  // namespace
