// The harness, linked with a scripted rating run and clocks: the exact bytes of its lines, the
// order of its readings and the flush before every next run; and several harnesses writing to
// one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the driver with the given arguments; returns its stdout and stderr.
std::pair<std::string, std::string> run_driver(std::vector<std::string> args) {
  // Tests may run side by side: each run gets files of its own.
  std::string out = testing::TempDir() + "harness_out_XXXXXX";
  std::string err = testing::TempDir() + "harness_err_XXXXXX";
  close(mkstemp(out.data()));
  close(mkstemp(err.data()));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), HARNESS_DRIVER);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(0, posix_spawn(&pid, HARNESS_DRIVER, &fa, nullptr, argv.data(), environ));
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::pair<std::string, std::string> result{slurp(out), slurp(err)};
  unlink(out.c_str());
  unlink(err.c_str());
  return result;
}

constexpr const char* kLines[] = {
    "1797742092 - 3.42 - 3.43 - 12.0 - 13.999999 - 0.5 - 1.999999999 - 5330932\n",
    "7 - 3.43 - 3.43 - 14.0 - 14.1 - 2.0 - 2.100 - -17\n",
    "2147483648 - 0.0 - 0.1 - 0.0 - 99.999999 - 40.123456789 - 41.0 - 0\n",
    "0 - 7.7 - 9.9 - 8.8 - 10.10 - 123456789012.1 - 123456789013.2 - -2147483648\n",
};

TEST(Harness, WritesExactLinesWithTightBracketsAndAFlushPerLine) {
  const auto [out, err] = run_driver({});
  std::string want;
  for (const char* l : kLines) want += l;
  EXPECT_EQ(want, out);

  // Every call in order, each tagged with the bytes the file held at that moment: per run the
  // clock then the usage, the run, the clock then the usage, the stamp; the line reaches the
  // file after the stamp and before the next run's first reading.
  std::string expected_events;
  size_t written = 0;
  auto expect = [&](const char* calls) {
    for (const char* c = calls; *c; c++) {
      char event[32];
      std::snprintf(event, sizeof event, "%c %zu\n", *c, written);
      expected_events += event;
    }
  };
  for (const char* l : kLines) {
    expect("CRKCRT");
    written += std::string(l).size();
  }
  expect("CRK");
  EXPECT_EQ(expected_events, err);
}

TEST(Harness, IgnoresItsArguments) {
  const auto plain = run_driver({});
  EXPECT_EQ(plain, run_driver({"-h", "--version", "x y"}));
  EXPECT_EQ(plain, run_driver({""}));
}

// A writer whose line does not fit (a file size limit, met mid-line or right at a line end) has
// its write delayed while another writer appends a line. The delay holds the lock far longer
// than the other waits for it, so the other appends without it, after the first read where its
// line begins. The first may cut only its own fragment: the other's line must be there, whole,
// right after what the file held.
struct DelayedCase {
  const char* name;
  size_t room;  // bytes the limited writer can still write
};

class DelayedWriter : public testing::TestWithParam<DelayedCase> {};

pid_t spawn_writer(const std::string& file, const std::vector<std::string>& vars) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, file.c_str(), O_WRONLY | O_APPEND, 0);
  std::vector<std::string> env(vars);
  for (char** e = environ; *e != nullptr; e++) env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = WRITER_DRIVER;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(0, posix_spawn(&pid, WRITER_DRIVER, &fa, nullptr, argv, envp.data()));
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

TEST_P(DelayedWriter, CutsOnlyItsOwnFragment) {
  constexpr size_t kLimit = 4096;
  std::string file = testing::TempDir() + "writers_XXXXXX";
  const int fd = mkstemp(file.data());
  const std::string before = std::string(kLimit - GetParam().room - 1, 'x') + "\n";
  ASSERT_EQ(static_cast<ssize_t>(before.size()), write(fd, before.data(), before.size()));
  close(fd);

  // The limited writer's line (an 11-digit rating) is longer than the other's, so a stale size
  // would make the other's whole line look like its fragment.
  const pid_t limited = spawn_writer(file, {"WRITER_RATING=-2147483648", "WRITER_DELAY_MS=800",
                                            "WRITER_FSIZE=" + std::to_string(kLimit)});
  // The other starts once the limited writer holds the lock for its delayed write.
  {
    const int probe = open(file.c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    const timespec pause{0, 5000000};
    bool held = false;
    for (int k = 0; k < 2000 && !held; k++) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      held = fcntl(probe, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK && lock.l_pid == limited;
      if (!held) nanosleep(&pause, nullptr);
    }
    close(probe);
    ASSERT_TRUE(held) << "the limited writer never took the lock";
  }
  timespec spawned{};
  clock_gettime(CLOCK_MONOTONIC, &spawned);
  const pid_t other = spawn_writer(file, {"WRITER_RATING=1"});
  // Another writer's lock is held for one write, so the other waits for it, some 800 ms here
  // (where a reader's lock is waited for only some 50 ms).
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  timespec ended{};
  clock_gettime(CLOCK_MONOTONIC, &ended);
  const double waited =
      static_cast<double>(ended.tv_sec - spawned.tv_sec) + (ended.tv_nsec - spawned.tv_nsec) / 1e9;
  EXPECT_GT(waited, 0.4) << "the other writer did not wait for the lock";
  waitpid(limited, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string after = slurp(file);
  unlink(file.c_str());
  ASSERT_GE(after.size(), before.size());
  EXPECT_EQ(before, after.substr(0, before.size()));
  const std::string added = after.substr(before.size());
  // One whole line of eight fields, the other writer's.
  EXPECT_EQ(1, std::count(added.begin(), added.end(), '\n')) << added;
  EXPECT_TRUE(added.size() > 5 && added.compare(added.size() - 5, 5, " - 1\n") == 0) << added;
  size_t separators = 0;
  for (size_t at = added.find(" - "); at != std::string::npos; at = added.find(" - ", at + 3))
    separators++;
  EXPECT_EQ(7u, separators) << added;
}

// A stop signal that comes between a failed write and its cut waits for the cut: the writer
// still dies of it, and the file ends on the line end it had.
TEST(Harness, AStopSignalWaitsForTheCut) {
  constexpr size_t kLimit = 4096;
  std::string file = testing::TempDir() + "stopped_XXXXXX";
  const int fd = mkstemp(file.data());
  const std::string before = std::string(kLimit - 20 - 1, 'x') + "\n";
  ASSERT_EQ(static_cast<ssize_t>(before.size()), write(fd, before.data(), before.size()));
  close(fd);
  const pid_t writer = spawn_writer(file, {"WRITER_RATING=-2147483648", "WRITER_AFTER_MS=800",
                                           "WRITER_FSIZE=" + std::to_string(kLimit)});
  // Its fragment is in the file once the file has grown to the limit.
  const timespec pause{0, 5000000};
  bool torn = false;
  for (int k = 0; k < 2000 && !torn; k++) {
    torn = slurp(file).size() == kLimit;
    if (!torn) nanosleep(&pause, nullptr);
  }
  ASSERT_TRUE(torn) << "the writer never wrote its fragment";
  kill(writer, SIGTERM);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  const std::string after = slurp(file);
  unlink(file.c_str());
  EXPECT_EQ(before, after);
}

INSTANTIATE_TEST_SUITE_P(Harness, DelayedWriter,
                         testing::Values(DelayedCase{"midline", 20}, DelayedCase{"boundary", 0}),
                         [](const testing::TestParamInfo<DelayedCase>& i) { return i.param.name; });

}  // namespace
