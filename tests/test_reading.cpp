// The reading step both paths share: each run counted once in the stream's totals, handed
// once to the path and to the per-run outputs with its own line number and its stamp
// unwrapped; each rejected line counted and given no row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers.hpp"
#include "exporter.hpp"
#include "lines.hpp"
#include "reading.hpp"
#include "totals.hpp"

namespace {

// Keeps what each row said; the formats themselves have their own tests.
class Rows : public report::Exporter {
 public:
  explicit Rows(std::vector<std::string>& seen) : seen_(seen) {}
  void row(std::string& out, const report::Row& r) const override {
    seen_.push_back(r.input + ":" + std::to_string(r.line) + "@" + std::to_string(r.stamp));
    out += '.';
  }

 private:
  std::vector<std::string>& seen_;
};

TEST(ReportReading, EachRunOnceToTheTotalsThePathAndTheRows) {
  const char* const lines[] = {
      "4294967290 - 0.0 - 0.250000 - 0.0 - 3.42 - 1.0 - 5.0 - 9000000",       // rated
      "not a line",                                                           // rejected
      "4294967295 - 0.0 - 0.250000 - 0.0 - 3.42 - 6.0 - 10.0 - -2147483648",  // unrated
      "3 - 0.0 - 0.250000 - 0.0 - 0.100000 - 11.0 - 12.0 - 5000000",          // misbooked
      "5 - 0.0 - 0.250000 - 0.0 - 3.42 - 13.0 - 17.0 - 20000000",             // rated
  };
  char path[] = "/tmp/report-reading-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  std::string text;
  for (const char* l : lines) (text += l) += '\n';
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
  ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));

  std::vector<std::string> rows, consumed;
  report::Exporters exporters;
  exporters.push_back(std::make_unique<Rows>(rows));
  report::Input in{"the file", "the rows"};
  report::LineReader reader(fd);
  std::string written;
  const report::ReadEnd end = report::read_input(
      reader, in, exporters,
      [&](const report::Record& r, long line) {
        consumed.push_back(std::to_string(line) + ":" + std::to_string(r.rating));
        return true;
      },
      [&](const std::string& t) {
        written += t;
        return true;
      },
      [](int&) { return true; });
  close(fd);
  EXPECT_EQ(report::ReadEnd::kEnd, end);
  EXPECT_EQ((std::vector<std::string>{"1:9000000", "3:-2147483648", "4:5000000", "5:20000000"}),
            consumed);
  // Across 2^32 the stamps count on, as the summary reads them.
  EXPECT_EQ((std::vector<std::string>{"the rows:1@4294967290", "the rows:3@4294967295",
                                      "the rows:4@4294967299", "the rows:5@4294967301"}),
            rows);
  EXPECT_EQ("....", written);
  EXPECT_EQ(4, in.totals.runs);
  EXPECT_EQ(1, in.totals.unrated);
  EXPECT_EQ(1, in.totals.misbooked);
  EXPECT_EQ(1, in.totals.rejected);
  EXPECT_EQ(2, in.totals.ratings.count);  // neither the unrated nor the misbooked run
  EXPECT_EQ(29000000, in.totals.ratings.sum);
}

// A broken output stops the reading where it broke; the caller reports it.
TEST(ReportReading, AnOutputThatBreaksStopsTheReading) {
  int p[2];
  ASSERT_EQ(0, pipe(p));
  const std::string text =
      "1000 - 0.0 - 0.250000 - 0.0 - 3.42 - 1.0 - 5.0 - 100\n"
      "1010 - 1.0 - 1.250000 - 4.0 - 7.42 - 6.0 - 10.0 - 102\n";
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(p[1], text.data(), text.size()));
  close(p[1]);
  std::vector<std::string> rows;
  report::Exporters exporters;
  exporters.push_back(std::make_unique<Rows>(rows));
  report::Input in{"-", "-"};
  report::LineReader reader(p[0]);
  long consumed = 0;
  const report::ReadEnd end = report::read_input(
      reader, in, exporters,
      [&](const report::Record&, long) {
        consumed++;
        return true;
      },
      [](const std::string&) { return false; }, [](int&) { return true; });
  close(p[0]);
  EXPECT_EQ(report::ReadEnd::kOutputError, end);
  EXPECT_EQ(1, consumed);
  EXPECT_EQ(1u, rows.size());
}

// What the batch driver hands an exporter: each input read once, in order, with the events
// the driver found on its summary and its totals, then one finish.
class Figures : public report::Exporter {
 public:
  void figures(const report::InputFigures& in) override {
    seen.push_back(in.name + ": " + std::to_string(in.totals.runs) + " runs, " +
                   std::to_string(in.stats.slowdowns.events.size()) + " slowdowns, " +
                   std::to_string(in.totals.slowdowns) + " counted, " +
                   (in.summary != nullptr && in.summary->runs().size() == 11 ? "runs" : "none"));
  }
  report::Document finish() override {
    seen.push_back("finish");
    return {};
  }
  std::vector<std::string> seen;
};

TEST(ReportDrivers, TheBatchReadsEachInputOnceAndFindsItsEvents) {
  report::Exporters exporters;
  exporters.push_back(std::make_unique<Figures>());
  const std::string hand = FIXTURES "/hand.log";
  // Against a fixed level ten times its own the whole log is one slowdown.
  const int status =
      report::run_batch({hand, "/nonexistent/x.log", hand}, exporters, {0.10, 60, 1000}, {});
  EXPECT_EQ(2, status);  // the input that could not be opened
  EXPECT_EQ((std::vector<std::string>{hand + ": 11 runs, 1 slowdowns, 1 counted, runs", "finish"}),
            static_cast<Figures&>(*exporters[0]).seen);
}

}  // namespace
