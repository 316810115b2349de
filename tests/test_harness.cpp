// The harness, linked with a scripted rating run and clocks: the exact bytes of its lines, the
// order of its readings and the flush before every next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
