// The report's outputs: escaping for every format, the JSON summary against the text summary,
// the metrics of a hand-worked log against their expected text, and the plot's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpuinfo.hpp"
#include "csv.hpp"
#include "escape.hpp"
#include "events.hpp"
#include "json_summary.hpp"
#include "jsonl.hpp"
#include "plot.hpp"
#include "prometheus.hpp"
#include "record.hpp"
#include "report_helpers.hpp"
#include "summary.hpp"
#include "text.hpp"
#include "text_summary.hpp"
#include "totals.hpp"

namespace {

using report_test::finished;
using report_test::hand_log;
using report_test::parse;
using report_test::records;
using report_test::slowdown_records;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ReportEscape, EachFormatKeepsItsOutputValid) {
  const struct {
    std::string in, json, xml, csv, label;
  } cases[] = {
      {"plain.log", "\"plain.log\"", "plain.log", "plain.log", "x=\"plain.log\""},
      {"a\"b", "\"a\\\"b\"", "a&quot;b", "\"a\"\"b\"", "x=\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\"", "a\\b", "a\\b", "x=\"a\\\\b\""},
      {"a,b", "\"a,b\"", "a,b", "\"a,b\"", "x=\"a,b\""},
      {"a\nb", "\"a\\u000ab\"", "ab", "\"a\nb\"", "x=\"a\\nb\""},
      {"<&>'", "\"<&>'\"", "&lt;&amp;&gt;&apos;", "<&>'", "x=\"<&>'\""},
      {"h\xc3\xa9", "\"h\xc3\xa9\"", "h\xc3\xa9", "h\xc3\xa9", "x=\"h\xc3\xa9\""},
      // Bytes that are not UTF-8: a lone continuation byte, a truncated sequence, an overlong
      // form and a surrogate all become U+FFFD where the format needs text.
      {"a\x80z", "\"a\xef\xbf\xbdz\"", "a\xef\xbf\xbdz", "a\x80z", "x=\"a\xef\xbf\xbdz\""},
      {"a\xc3", "\"a\xef\xbf\xbd\"", "a\xef\xbf\xbd", "a\xc3", "x=\"a\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd", "\xc0\xaf",
       "x=\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "\xed\xa0\x80",
       "x=\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80",
       "x=\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.json, report::json_string(c.in)) << c.in;
    EXPECT_EQ(c.xml, report::xml_text(c.in)) << c.in;
    EXPECT_EQ(c.csv, report::csv_field(c.in)) << c.in;
    EXPECT_EQ(c.label, report::label("x", c.in)) << c.in;
  }
}

// Names in the text summary and in messages: each stays on its one line and no two names read
// the same, so a name cannot forge a row or a FILE:LINE: message.
TEST(ReportEscape, TextNamesStayOnTheirLine) {
  const struct {
    std::string in, text;
  } cases[] = {
      {"plain.log", "plain.log"},
      {"a\nb.log:1: forged", "a\\nb.log:1: forged"},
      {"a\\nb", "a\\\\nb"},
      {"t\tr\r", "t\\tr\\r"},
      {"x\x1b[31m\x7f", "x\\x1b[31m\\x7f"},
      {"h\xc3\xa9 \xf0\x9f\x98\x80", "h\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a\x80z\xc3", "a\\x80z\\xc3"},
      {"c1\xc2\x9b", "c1\\xc2\\x9b"},
      {"\xc2\xa0", "\xc2\xa0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, report::text_name(c.in)) << c.in;

  report::Summary sum = hand_log();
  std::vector<report::Stats> stats{finished(sum)};
  const std::string one = report::summary_text({"hand"}, stats, {});
  const std::string odd = report::summary_text({"a\nruns 99"}, stats, {});
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), std::count(odd.begin(), odd.end(), '\n'));
  const std::string first = odd.substr(0, odd.find('\n'));
  EXPECT_EQ("a\\nruns 99", first.substr(first.rfind(' ', first.size() - 4) + 1)) << odd;
}

TEST(ReportFormats, RowsCarryTheNameEscaped) {
  const report::Record r = parse("1000 - 0.0 - 0.250000 - 0.0 - 3.42 - 1.0 - 5.0 - 100");
  std::string csv, json;
  const std::string a = "a,\"b\"", b = "a\"b\x80";
  report::append_csv_row(csv, {a, 7, r, 1000, nullptr});
  report::append_json_row(json, {b, 7, r, 1000, nullptr});
  EXPECT_EQ(
      "\"a,\"\"b\"\"\",7,1000,1970-01-01T00:16:40Z,0.000000,0.250000,0.000000,3.000042,"
      "1.000000000,5.000000000,3.000042,0.250000,4.000000000,100,,\r\n",
      csv);
  EXPECT_EQ(0u, json.find("{\"input\":\"a\\\"b\xef\xbf\xbd\",\"line\":7,"));
}

// Each row's wall-clock seconds since the line before and the CPU share over them, in both
// row formats; none where no line came before, no wall time passed, the clock was set back or
// forward by over an hour beyond the CPU time, or a new process started.
TEST(ReportFormats, RowsCarryTheGapSinceTheLineBefore) {
  const struct {
    const char* name;
    const char* before;  // "" for none
    const char* line;
    const char* seconds;
    const char* share;
  } cases[] = {
      {"first line", "", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 5.0 - 100", "", ""},
      {"half share", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 5.0 - 100",
       "1010 - 0.0 - 0.1 - 0.0 - 0.1 - 6.0 - 10.0 - 100", "10", "0.5000"},
      {"clock to the nanosecond", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 2.0 - 100",
       "1003 - 0.0 - 0.1 - 0.0 - 0.1 - 2.0 - 4.999999999 - 100", "3", "1.0000"},
      {"same second", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 2.0 - 100",
       "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 2.0 - 2.5 - 100", "0", ""},
      {"clock set back", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 2.0 - 100",
       "995 - 0.0 - 0.1 - 0.0 - 0.1 - 2.0 - 2.5 - 100", "-5", ""},
      {"clock set forward", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 2.0 - 100",
       "8200 - 0.0 - 0.1 - 0.0 - 0.1 - 2.0 - 3.0 - 100", "7200", ""},
      {"a pause within the hour", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 2.0 - 100",
       "4600 - 0.0 - 0.1 - 0.0 - 0.1 - 2.0 - 38.0 - 100", "3600", "0.0100"},
      {"new process", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 9.0 - 100",
       "1010 - 0.0 - 0.1 - 0.0 - 0.1 - 0.1 - 1.0 - 100", "10", ""},
      {"across 2^32", "4294967294 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 2.0 - 100",
       "2 - 0.0 - 0.1 - 0.0 - 0.1 - 2.0 - 3.0 - 100", "4", "0.2500"},
      {"unrated", "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 1.0 - 2.0 - 100",
       "1004 - 0.0 - 0.1 - 0.0 - 0.1 - 2.0 - 3.0 - -2147483648", "4", "0.2500"},
  };
  for (const auto& c : cases) {
    std::string csv, json;
    const std::string x = "x";
    const report::Record before = *c.before != '\0' ? parse(c.before) : report::Record{};
    const report::Record rec = parse(c.line);
    const report::Row row{x, 2, rec, rec.stamp, *c.before != '\0' ? &before : nullptr};
    report::append_csv_row(csv, row);
    report::append_json_row(json, row);
    const std::string tail = std::string(",") + c.seconds + "," + c.share + "\r\n";
    EXPECT_EQ(tail, csv.substr(csv.size() - tail.size())) << c.name;
    auto json_value = [](const char* v) { return *v ? std::string(v) : std::string("null"); };
    const std::string json_tail = ",\"gap_seconds\":" + json_value(c.seconds) +
                                  ",\"gap_cpu_share\":" + json_value(c.share) + "}\n";
    EXPECT_EQ(json_tail, json.substr(json.size() - json_tail.size())) << c.name;
  }
}

// Every figure the text summary prints, the JSON summary holds with the same digits.
TEST(ReportFormats, JsonAgreesWithTheTextSummary) {
  report::Summary sum = hand_log();
  std::vector<report::Stats> stats{finished(sum)};
  const std::string text = report::summary_text({"hand"}, stats, {});
  const std::string json = report::summary_json("hand", stats[0]);
  const struct {
    const char* row;
    const char* key;
  } pairs[] = {
      {"runs", "\"runs\":"},
      {"unrated runs", "\"unrated\":"},
      {"rejected lines", "\"rejected\":"},
      {"span (s)", "\"span_seconds\":"},
      {"lines per minute", "\"lines_per_minute\":"},
      {"rating min (kflops)", "\"min\":"},
      {"rating p5", "\"p5\":"},
      {"rating median", "\"median\":"},
      {"rating mean", "\"mean\":"},
      {"rating p95", "\"p95\":"},
      {"rating max", "\"max\":"},
      {"rating cv", "\"cv\":"},
      {"user s/run", "\"user_seconds_per_run\":"},
      {"system s/run", "\"system_seconds_per_run\":"},
      {"cpu clock s/run", "\"clock_seconds_per_run\":"},
      {"cpu share", "\"cpu_share\":"},
      {"restarts", "\"restarts\":"},
  };
  for (const auto& p : pairs) {
    const size_t at = text.find(std::string("\n") + p.row + " ");
    ASSERT_NE(std::string::npos, at) << p.row;
    const size_t v = text.find_first_not_of(' ', at + 1 + std::string(p.row).size());
    const std::string value = text.substr(v, text.find('\n', v) - v);
    const bool found = json.find(p.key + value + ",") != std::string::npos ||
                       json.find(p.key + value + "}") != std::string::npos;
    EXPECT_TRUE(found) << p.key << value << "\n" << json;
  }
  EXPECT_NE(std::string::npos, json.find("\"first_stamp\":1000,\"last_stamp\":1100,"));
  EXPECT_EQ('\n', json.back());
  EXPECT_EQ(1, std::count(json.begin(), json.end(), '\n'));
}

// Each starvation the text lists, worst first, the JSON holds in time order with the same
// digits.
TEST(ReportFormats, StarvationsAgreeBetweenTextAndJson) {
  report::Summary sum = hand_log();
  report::Stats s = finished(sum);
  s.starvations = {{1000, 1180, 2, 19, 180, 0.51234, 0.99871}, {2000, 2100, 30, 40, 100, 0.3, 0.9}};
  report::record_events(s);
  const std::string text = report::summary_text({"h"}, {s}, {}, {0.75, 90});
  const std::string json = report::summary_json("h", s);
  EXPECT_NE(std::string::npos, text.find("\nstarvations (<0.75 x share for >=90s)  2\n"));
  const std::string first = "starvation in h: lines 30-40, " + report::iso_time(2000) + " to " +
                            report::iso_time(2100) +
                            " (100 s), cpu share 0.3000, baseline 0.9000\n";
  const std::string second = "starvation in h: lines 2-19, " + report::iso_time(1000) + " to " +
                             report::iso_time(1180) +
                             " (180 s), cpu share 0.5123, baseline 0.9987\n";
  ASSERT_NE(std::string::npos, text.find(first)) << text;
  EXPECT_LT(text.find(first), text.find(second)) << text;
  EXPECT_NE(std::string::npos,
            json.find("\"starvations\":[{\"start_stamp\":1000,\"end_stamp\":1180,"
                      "\"first_line\":2,\"last_line\":19,\"seconds\":180,\"cpu_share\":0.5123,"
                      "\"baseline_cpu_share\":0.9987},{\"start_stamp\":2000,"))
      << json;
  const std::string none = report::summary_json("h", finished(sum));
  EXPECT_NE(std::string::npos, none.find("\"starvations\":[]}"));
}

TEST(ReportFormats, InputsWithoutRunsGiveNulls) {
  report::Summary empty;
  report::Summary unrated;
  unrated.add(parse("1000 - 0.0 - 0.1 - 0.0 - 0.1 - 0.0 - 0.1 - -2147483648"), 1);
  const std::string a = report::summary_json("e", finished(empty));
  EXPECT_NE(std::string::npos,
            a.find("\"runs\":0,\"unrated\":0,\"misbooked\":0,\"rejected\":0,\"first_stamp\":null"));
  const std::string b = report::summary_json("u", finished(unrated));
  EXPECT_NE(std::string::npos, b.find("\"runs\":1,\"unrated\":1,"));
  EXPECT_NE(std::string::npos, b.find("\"rating\":null,"));
}

TEST(ReportFormats, SlowdownsListedWorstFirstAndCapped) {
  report::Stats s;
  s.runs = 100;
  s.rated = true;
  for (int k = 0; k < 13; k++)
    s.slowdowns.events.push_back({1000 + 100 * k, 1060 + 100 * k, 10 * k + 1, 10 * k + 5, 900.0 - k,
                                  1000, (900.0 - k) / 1000, 7.25});
  report::record_events(s);
  const std::string text = report::summary_text({"x"}, {s}, {});
  const size_t first = text.find("slowdown in x:");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(first, text.find("slowdown in x: lines 121-125, "));  // ratio 0.888, the worst
  EXPECT_NE(std::string::npos,
            text.find("(61 s), level 888, baseline 1000, ratio 0.888, significance 7.2 sd\n"));
  EXPECT_EQ(std::string::npos, text.find("lines 1-5,"));  // the mildest three are left out
  EXPECT_NE(std::string::npos, text.find("\nand 3 more in x\n"));
  const std::string json = report::summary_json("x", s);
  size_t listed = 0;
  for (size_t at = json.find("\"start_stamp\""); at != std::string::npos;
       at = json.find("\"start_stamp\"", at + 1))
    listed++;
  EXPECT_EQ(13u, listed);  // JSON lists them all
}

// How often needle occurs in text.
size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Near misses are counted and the worst three listed apart from the slowdowns; level changes
// are told as such; JSON holds every one of both.
TEST(ReportFormats, NearMissesAndLevelChangesListedApart) {
  report::Stats s;
  s.runs = 100;
  s.rated = true;
  for (const double ratio : {0.8, 0.7, 0.85, 0.75})
    s.slowdowns.near_misses.push_back({1000, 1299, 1, 30, 1e6 * ratio, 1e6, ratio, 5.25});
  s.slowdowns.level_changes = {{41, 2000, 1.25, false}, {77, 3000, 0.4, true}};
  report::record_events(s);
  const std::string text = report::summary_text({"x"}, {s}, {});
  EXPECT_NE(std::string::npos,
            text.find("\n4 near misses in x (at most 0.900 of the baseline, 4.0-6.0 sd, "
                      "not counted)\nnear miss in x: 1970-01-01T00:16:40Z to 1970-01-01T00:21:39Z "
                      "(300 s), ratio 0.700, significance 5.2 sd\nnear miss in x: "))
      << text;
  EXPECT_EQ(3u, occurrences(text, "near miss in x:"));
  EXPECT_EQ(std::string::npos, text.find("ratio 0.850"));  // the mildest is left out
  EXPECT_EQ(std::string::npos, text.find("slowdown in x"));
  EXPECT_NE(std::string::npos, text.find("level change in x: faster from line 41, "
                                         "1970-01-01T00:33:20Z, ratio 1.250 to the level before; "
                                         "no slowdown\n"));
  EXPECT_NE(std::string::npos,
            text.find("level change in x: a different level after the restart at line 77, "));
  const std::string json = report::summary_json("x", s);
  EXPECT_NE(std::string::npos,
            json.find("\"near_misses\":[{\"start_stamp\":1000,\"end_stamp\":1299,\"ratio\":0.800,"
                      "\"significance\":5.2},"))
      << json;
  EXPECT_EQ(4u, occurrences(json, "\"significance\":5.2}"));
  EXPECT_NE(std::string::npos,
            json.find("\"level_changes\":[{\"line\":41,\"stamp\":2000,\"ratio\":1.250,"
                      "\"at_restart\":false},{\"line\":77,\"stamp\":3000,\"ratio\":0.400,"
                      "\"at_restart\":true}]"));
}

TEST(ReportPrometheus, HandWorkedLogGivesTheExpectedText) {
  report::Summary sum = hand_log();
  report::MetricSet m{"", finished(sum), {}};
  report::add_evidence(m.stats, sum.shares(), {}, {});
  std::ifstream in(FIXTURES "/hand.log");
  for (std::string line; std::getline(in, line);) m.totals.add(parse(line));
  const std::string text = report::prometheus_text({m}, {"1.2.3", "test\"kernel", "", ""});
  EXPECT_EQ(slurp(FIXTURES "/hand.prom"), text);
}

TEST(ReportPrometheus, SeriesPerInputAndNothingForAFigureThereIsNone) {
  report::Summary sum = hand_log();
  report::Summary unrated;
  unrated.add(parse("1000 - 0.0 - 0.1 - 0.0 - 0.1 - 0.0 - 0.1 - -2147483648"), 1);
  const std::string text =
      report::prometheus_text({{report::label("input", "a"), finished(sum), {}},
                               {report::label("input", "b\"c"), finished(unrated), {}}},
                              {"v", "k", "", ""});
  EXPECT_NE(std::string::npos, text.find("flopsmon_rating_flops_per_second{input=\"a\"} 100000\n"));
  EXPECT_EQ(std::string::npos, text.find("flopsmon_rating_flops_per_second{input=\"b\\\"c\"}"));
  EXPECT_NE(std::string::npos, text.find("flopsmon_window_runs{input=\"b\\\"c\"} 1\n"));
  EXPECT_EQ(std::string::npos, text.find("nan"));
  EXPECT_EQ(std::string::npos, text.find("cpu_share_ratio{input=\"b"));
}

// A log of 100 ms runs, one every second, with runs whose CPU time went mostly to system time
// among them. Built as text, so the parser reads what flopsmon writes.
std::string run_line(uint32_t stamp, int64_t user_us, int64_t clock_ns, int64_t user_span_us,
                     int64_t clock_span_ns, int32_t rating) {
  auto reading = [](int64_t units, int64_t per_second) {
    return std::to_string(units / per_second) + "." + std::to_string(units % per_second);
  };
  const int64_t sys_span_us = clock_span_ns / 1000 - user_span_us;
  const int64_t sys_us = clock_ns / 1000 - user_us;
  return std::to_string(stamp) + " - " + reading(sys_us, 1000000) + " - " +
         reading(sys_us + sys_span_us, 1000000) + " - " + reading(user_us, 1000000) + " - " +
         reading(user_us + user_span_us, 1000000) + " - " + reading(clock_ns, 1000000000) + " - " +
         reading(clock_ns + clock_span_ns, 1000000000) + " - " + std::to_string(rating);
}

struct BookedLog {
  std::vector<std::string> all, without_misbooked;
  long misbooked = 0;
};

// 400 runs at 10 M kflops; from run 100 to 300 every third one is misbooked: its user time is
// 2 ms of its 100 ms, and its rating (a low one, so that kept in it would make a slowdown and
// move every figure) is not the speed. One of them is also unrated.
BookedLog booked_log() {
  BookedLog log;
  int64_t user = 0, clock = 0;
  for (int k = 0; k < 400; k++) {
    const bool bad = k >= 100 && k < 300 && k % 3 == 0;
    const int32_t rating = k == 201 ? report::kUnrated : bad ? 1000 + k : 10000000 + k % 7;
    const int64_t user_span = bad ? 2000 : 97000;
    const std::string line =
        run_line(1800000000u + static_cast<uint32_t>(k), user, clock, user_span, 100000000, rating);
    user += user_span + 1000;
    clock += 101000000;
    log.all.push_back(line);
    if (!bad) log.without_misbooked.push_back(line);
    if (bad && rating != report::kUnrated) log.misbooked++;
  }
  return log;
}

TEST(ReportMisbooked, TheRuleAtItsEdges) {
  const struct {
    const char* what;
    int64_t user_span_us, clock_span_ns;
    bool misbooked;
  } cases[] = {
      {"normal", 97000, 100000000, false},
      {"ticks_in_system", 78000, 100000000, false},
      {"exactly_three_quarters", 75000, 100000000, false},
      {"just_under_three_quarters", 74999, 100000000, true},
      {"none_in_user", 0, 100000000, true},
      {"too_short_to_judge", 0, 9999999, false},
      {"shortest_judged", 0, 10000000, true},
      {"huge_readings", 8000000000, 10000000000000, false},
      {"huge_readings_misbooked", 7000000000, 10000000000000, true},
  };
  for (const auto& c : cases) {
    const report::Record r =
        parse(run_line(1, 123456789, 987654321012, c.user_span_us, c.clock_span_ns, 5));
    EXPECT_EQ(c.misbooked, report::misbooked(r)) << c.what;
  }
}

// Counted in the summary, its JSON and the metrics, and kept out of every rating figure, the
// detector, the histogram and the plot's runs: every figure is that of the log without them.
TEST(ReportMisbooked, CountedAndKeptOutOfEveryFigure) {
  const BookedLog log = booked_log();
  ASSERT_EQ(65, log.misbooked);
  report::Summary with, without;
  report::Totals totals, totals_without;
  for (size_t k = 0; k < log.all.size(); k++) {
    with.add(parse(log.all[k]), static_cast<long>(k + 1));
    totals.add(parse(log.all[k]));
  }
  for (size_t k = 0; k < log.without_misbooked.size(); k++) {
    without.add(parse(log.without_misbooked[k]), static_cast<long>(k + 1));
    totals_without.add(parse(log.without_misbooked[k]));
  }
  const report::SlowdownRule rule;
  const report::Stats s = finished(with, rule), w = finished(without, rule);
  EXPECT_EQ(65, s.misbooked);
  EXPECT_EQ(0, w.misbooked);
  EXPECT_EQ(400, s.runs);
  EXPECT_EQ(1, s.unrated);
  for (auto [a, b] : {std::pair{s.min, w.min},
                      {s.p5, w.p5},
                      {s.median, w.median},
                      {s.mean, w.mean},
                      {s.p95, w.p95},
                      {s.max, w.max},
                      {s.cv, w.cv}})
    EXPECT_EQ(b, a);
  EXPECT_EQ(0u, w.slowdowns.events.size());
  EXPECT_EQ(w.slowdowns.events.size(), s.slowdowns.events.size());
  EXPECT_EQ(without.runs().size(), with.runs().size());
  for (const report::Run& r : with.runs()) EXPECT_GE(r.rating, 10000000) << r.line;

  EXPECT_EQ(65, totals.misbooked);
  EXPECT_EQ(totals_without.ratings.count, totals.ratings.count);
  EXPECT_EQ(totals_without.ratings.sum, totals.ratings.sum);

  const std::string text = report::summary_text({"x"}, {s}, rule);
  EXPECT_NE(std::string::npos, text.find("\nmisbooked runs                        65\n")) << text;
  const std::string json = report::summary_json("x", s);
  EXPECT_NE(std::string::npos, json.find("\"unrated\":1,\"misbooked\":65,")) << json;
  const std::string metrics = report::prometheus_text({{"", s, totals}}, {"v", "k", "", ""});
  EXPECT_NE(std::string::npos, metrics.find("\nflopsmon_misbooked_runs_total 65\n"));

  // The newest run misbooked: there is no newest rating to give.
  report::Summary last;
  last.add(parse(log.all[150]), 1);
  ASSERT_TRUE(report::misbooked(parse(log.all[150])));
  const std::string one =
      report::prometheus_text({{"", finished(last, rule), {}}}, {"v", "k", "", ""});
  EXPECT_EQ(std::string::npos, one.find("\nflopsmon_rating_flops_per_second ")) << one;
}

// The start of every segment in the paths of one class: x and y.
std::vector<std::pair<double, double>> moves_of(const std::string& svg, const std::string& kind) {
  std::vector<std::pair<double, double>> out;
  const std::string cls = "class=\"" + kind + "\"";
  for (size_t at = svg.find(cls); at != std::string::npos; at = svg.find(cls, at + 1)) {
    const size_t d = svg.find(" d=\"", at) + 4, end = svg.find('"', d);
    for (size_t m = svg.find('M', d); m < end; m = svg.find('M', m + 1)) {
      double x = 0, y = 0;
      if (std::sscanf(svg.c_str() + m + 1, "%lf %lf", &x, &y) == 2) out.emplace_back(x, y);
    }
  }
  return out;
}

// The text of every element of one class.
std::vector<std::string> texts_of(const std::string& svg, const std::string& kind) {
  std::vector<std::string> out;
  const std::string cls = "class=\"" + kind + "\"";
  for (size_t at = svg.find(cls); at != std::string::npos; at = svg.find(cls, at + 1)) {
    const size_t from = svg.find('>', at) + 1;
    out.push_back(svg.substr(from, svg.find('<', from) - from));
  }
  return out;
}

TEST(ReportPlot, TicksFallOnCalendarBoundaries) {
  const struct {
    double t0, t1;
    bool relative;
    std::vector<std::string> labels;
  } cases[] = {
      {1797742090.5,
       1797742150,
       false,
       {"04:48:20", "04:48:30", "04:48:40", "04:48:50", "04:49:00", "04:49:10"}},
      {1797739200 - 600,
       1797739200 + 6 * 3600,
       false,
       {"04:00", "05:00", "06:00", "07:00", "08:00", "09:00", "10:00"}},
      // Across midnight, midnight carries the date, written so it cannot be read as a time.
      {1797724800 - 3 * 3600,
       1797724800 + 3 * 3600,
       false,
       {"21:00", "22:00", "23:00", "Dec 20", "01:00", "02:00", "03:00"}},
      {1797724800,
       1797724800 + 14 * 86400,
       false,
       {"Dec 21", "Dec 23", "Dec 25", "Dec 27", "Dec 29", "Dec 31", "Jan 2"}},
      {0, 6 * 3600, true, {"+0:00", "+1:00", "+2:00", "+3:00", "+4:00", "+5:00", "+6:00"}},
      {0, 45, true, {"+0:00", "+0:10", "+0:20", "+0:30", "+0:40"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& [t, label] : report::time_ticks(c.t0, c.t1, c.relative)) {
      EXPECT_GE(t, c.t0);
      EXPECT_LE(t, c.t1);
      got.push_back(label);
    }
    EXPECT_EQ(c.labels, got) << c.t0;
  }
}

TEST(ReportPlot, RunsOfOneStampSpreadAcrossTheirSecond) {
  const report::Runs runs{{10, 1, 5}, {10, 2, 5}, {10, 3, 5}, {10, 4, 5}, {11, 5, 5}};
  EXPECT_EQ((std::vector<double>{10.125, 10.375, 10.625, 10.875, 11.5}),
            report::spread_times(runs));
}

TEST(ReportPlot, ColumnsGiveMedianAndBandAndBreakAtPauses) {
  // 2000 s at 100 runs a second, all at 50 GFLOPS but for one run at 1 and one at 200 in every
  // second, a pause of 100 s in the middle and one unrated run late on; a slowdown span.
  report::Runs runs;
  for (int64_t k = 0; k < 200000; k++) {
    const int64_t t = k / 100 + (k >= 100000 ? 100 : 0);
    const int32_t gflops = k % 100 == 0 ? 1 : k % 100 == 1 ? 200 : 50;
    runs.push_back({t, k + 1, gflops * 1000000});
  }
  const std::vector<int64_t> unrated{1700};
  const std::vector<report::Event> slow = slowdown_records({{500, 599, 0, 0, 1, 2, 0.5}});
  const report::PlotLayout L = report::layout_plot(
      {{.name = "s", .runs = &runs, .unrated = &unrated, .events = &slow}}, false);
  ASSERT_EQ(1u, L.series.size());
  const auto& s = L.series[0];
  ASSERT_EQ(2u, s.pieces.size());  // broken at the pause only: an unrated run is no gap
  size_t columns = 0;
  for (const auto& piece : s.pieces) {
    columns += piece.size();
    // The band and the line keep out the runs beyond the 5th and 95th percentiles.
    for (const report::Column& c : piece)
      EXPECT_EQ((std::vector<double>{50, 50, 50}), (std::vector<double>{c.p5, c.median, c.p95}));
  }
  EXPECT_LE(columns, static_cast<size_t>(report::PlotLayout::kPlotWidth));
  EXPECT_GT(columns, static_cast<size_t>(report::PlotLayout::kPlotWidth) * 9 / 10);
  const report::Spans& strip = s.spans_of(report::EventKind::kSlowdown);
  ASSERT_EQ(1u, strip.size());
  EXPECT_NEAR(L.x(500), strip[0].first, 1e-9);
  EXPECT_NEAR(L.x(600), strip[0].second, 1e-9);
  ASSERT_EQ(1u, s.unrated.size());
  EXPECT_EQ(1, s.unrated[0].count);
  EXPECT_NEAR(L.x(1700.5), s.unrated[0].x, 1.0);
  // The scale follows the band, never a lone extreme.
  EXPECT_GE(L.top, 50.0);
  EXPECT_LE(L.top, 60.0);
  const std::string svg = report::render_svg(
      L, {{.name = "s", .runs = &runs, .unrated = &unrated, .events = &slow}}, {});
  EXPECT_LT(svg.size(), 80000u);
  EXPECT_NE(std::string::npos, svg.find("strip under the axis: a slowdown"));
  EXPECT_EQ(std::string::npos, svg.find("band:"));  // every band is a hairline here
  EXPECT_NE(std::string::npos, svg.find("strip \"unrated\": runs rated -2147483648"));
  // The axis is in GFLOPS, every other output in kflops: said once.
  const std::string units = "1 GFLOPS = 10\u2076 kflops";
  EXPECT_EQ(1u, texts_of(svg, "units").size());
  EXPECT_NE(std::string::npos, texts_of(svg, "units").at(0).find(units));
  EXPECT_EQ(svg.find(units), svg.rfind(units));
}

// Every second run unrated: one mark per column with its count, a line without breaks, and a
// file whose size does not grow with the runs.
TEST(ReportPlot, UnratedRunsAreCountedPerColumn) {
  report::Runs runs;
  std::vector<int64_t> unrated;
  for (int64_t k = 0; k < 400000; k++) {
    if (k % 2 == 0)
      runs.push_back({k / 20, k + 1, k % 4 == 0 ? 20000000 : 24000000});
    else
      unrated.push_back(k / 20);
  }
  const std::vector<report::Event> none;
  const std::vector<report::PlotSeries> series{
      {.name = "s", .runs = &runs, .unrated = &unrated, .events = &none}};
  const report::PlotLayout L = report::layout_plot(series, false);
  const auto& s = L.series[0];
  EXPECT_EQ(1u, s.pieces.size());
  EXPECT_EQ(static_cast<size_t>(report::PlotLayout::kPlotWidth), s.unrated.size());
  long counted = 0;
  for (const report::CountMark& u : s.unrated) {
    counted += u.count;
    EXPECT_GT(u.x, report::PlotLayout::kLeft);
    EXPECT_LT(u.x, report::PlotLayout::kLeft + report::PlotLayout::kPlotWidth);
  }
  EXPECT_EQ(200000, counted);
  const std::string svg = report::render_svg(L, series, {});
  EXPECT_LT(svg.size(), 60000u);
  EXPECT_LT(std::count(svg.begin(), svg.end(), '<'), 100);
  EXPECT_NE(std::string::npos, svg.find("band: their 5th to 95th"));
}

// Misbooked runs are counted as unrated ones are, one mark per pixel column, each kind in a
// strip of its own under the axis, apart from the rating area (marks along an edge of it pass
// for a clipped line), with a name and a legend entry of its own only when some are drawn; the
// file stays small however many there are.
TEST(ReportPlot, MisbookedRunsAreMarkedApartFromTheUnrated) {
  const int bottom = report::PlotLayout::kTop + report::PlotLayout::kPlotHeight;
  // Every mark of a kind starts from one line, below the rating area and, for the unrated,
  // below the misbooked; the y of that line.
  auto strip_of = [&](const std::string& svg, const char* kind) {
    const auto marks = moves_of(svg, kind);
    double y = marks.empty() ? 0 : marks[0].second;
    for (const auto& m : marks) {
      EXPECT_EQ(y, m.second) << kind;
      EXPECT_GT(m.second - 7, bottom) << kind;
    }
    return y;
  };
  {
    // The log of the misbooked-run tests, read as the report reads it.
    const BookedLog log = booked_log();
    report::Summary sum;
    for (size_t k = 0; k < log.all.size(); k++)
      sum.add(parse(log.all[k]), static_cast<long>(k + 1));
    const report::Stats st = finished(sum);
    const std::vector<report::PlotSeries> series{{.name = "x",
                                                  .runs = &sum.runs(),
                                                  .unrated = &sum.unrated(),
                                                  .events = &st.events,
                                                  .misbooked = &sum.misbooked_stamps()}};
    const report::PlotLayout L = report::layout_plot(series, false);
    const auto& s = L.series[0];
    ASSERT_EQ(65u, s.misbooked.size());  // 2.25 columns a second: one column each
    for (const report::CountMark& m : s.misbooked) {
      EXPECT_EQ(1, m.count);
      const double t = (m.x - L.x(1800000000.0)) / (L.x(1800000001.0) - L.x(1800000000.0));
      const long k = std::lround(t - 0.5);
      EXPECT_TRUE(k >= 100 && k < 300 && k % 3 == 0 && k != 201) << t;
    }
    ASSERT_EQ(1u, s.unrated.size());
    EXPECT_NEAR(L.x(1800000201.5), s.unrated[0].x, 1.0);
    const std::string svg = report::render_svg(L, series, {});
    EXPECT_EQ(65u, moves_of(svg, "misbooked").size());
    EXPECT_EQ(1u, moves_of(svg, "unrated").size());
    EXPECT_GT(strip_of(svg, "unrated") - 7, strip_of(svg, "misbooked"));
    EXPECT_NE(std::string::npos,
              svg.find("strip \"misbooked\": runs whose rating is not the speed"))
        << svg;
    EXPECT_NE(std::string::npos, svg.find("(at most 1)</text>"));
    EXPECT_NE(std::string::npos, svg.find("strip \"unrated\": runs rated -2147483648"));
    // Each strip named beside it.
    EXPECT_NE(std::string::npos, svg.find("fill=\"#555\">misbooked</text>"));
    EXPECT_NE(std::string::npos, svg.find("fill=\"#555\">unrated</text>"));
  }
  {
    // A misbooked run after the last rated one still lies on the axis.
    report::Runs runs;
    for (int64_t k = 0; k < 60; k++) runs.push_back({1000 + k, k + 1, 1000000});
    const std::vector<int64_t> none, late{1100};
    const std::vector<report::Event> no;
    // The lists left out (unrated runs, slowdowns) are drawn as empty ones.
    const report::PlotLayout L =
        report::layout_plot({{.name = "s", .runs = &runs, .misbooked = &late}}, false);
    EXPECT_EQ(1101, L.t1);
    ASSERT_EQ(1u, L.series[0].misbooked.size());
    EXPECT_TRUE(L.series[0].unrated.empty());
    // Misbooked lines out of stamp order, read through the summary: the axis still ends
    // after the latest.
    report::Summary sum;
    sum.add(parse(run_line(2000, 0, 0, 0, 100000000, 5)), 1);
    for (int k = 0; k < 60; k++)
      sum.add(parse(run_line(1000 + k, 0, 0, 97000, 100000000, 1000000)), k + 2);
    sum.add(parse(run_line(1500, 0, 0, 0, 100000000, 5)), 62);
    finished(sum);
    const report::PlotLayout back = report::layout_plot({{.name = "s",
                                                          .runs = &sum.runs(),
                                                          .unrated = &sum.unrated(),
                                                          .events = &no,
                                                          .misbooked = &sum.misbooked_stamps()}},
                                                        false);
    EXPECT_EQ(1000, back.t0);
    EXPECT_EQ(2001, back.t1);
    EXPECT_EQ(2u, back.series[0].misbooked.size());
    // None misbooked, or none given: no mark and no legend entry.
    for (const std::vector<int64_t>* m :
         {&none, static_cast<const std::vector<int64_t>*>(nullptr)}) {
      const std::vector<report::PlotSeries> series{
          {.name = "s", .runs = &runs, .unrated = &none, .events = &no, .misbooked = m}};
      const std::string svg = report::render_svg(report::layout_plot(series, false), series, {});
      EXPECT_EQ(std::string::npos, svg.find("misbooked"));
    }
  }
  // A quarter of 400,000 runs unrated and a quarter misbooked: one mark of each a column.
  report::Runs runs;
  std::vector<int64_t> unrated, misbooked;
  for (int64_t k = 0; k < 400000; k++) {
    if (k % 4 == 1)
      unrated.push_back(k / 20);
    else if (k % 4 == 3)
      misbooked.push_back(k / 20);
    else
      runs.push_back({k / 20, k + 1, k % 4 == 0 ? 20000000 : 24000000});
  }
  const std::vector<report::Event> none;
  const std::vector<report::PlotSeries> series{
      {.name = "s", .runs = &runs, .unrated = &unrated, .events = &none, .misbooked = &misbooked}};
  const report::PlotLayout L = report::layout_plot(series, false);
  const auto& s = L.series[0];
  const auto width = static_cast<size_t>(report::PlotLayout::kPlotWidth);
  EXPECT_EQ(width, s.unrated.size());
  EXPECT_EQ(width, s.misbooked.size());
  long counted = 0;
  for (const report::CountMark& m : s.misbooked) counted += m.count;
  EXPECT_EQ(100000, counted);
  const std::string svg = report::render_svg(L, series, {});
  EXPECT_EQ(width, moves_of(svg, "misbooked").size());
  EXPECT_EQ(width, moves_of(svg, "unrated").size());
  EXPECT_GT(strip_of(svg, "unrated") - 7, strip_of(svg, "misbooked"));
  EXPECT_LT(svg.size(), 80000u);
  EXPECT_LT(std::count(svg.begin(), svg.end(), '<'), 100);
}

// A last run alone in its second joins the last column instead of making one of its own past
// the right edge, so an outlier there is no spike.
TEST(ReportPlot, ALoneLastRunMakesNoColumnOfItsOwn) {
  // Several lengths, since whether the last run lands exactly on the right edge depends on
  // the rounding of the column width.
  for (int64_t seconds = 1000; seconds < 1012; seconds++) {
    report::Runs runs;
    for (int64_t k = 0; k < seconds * 10; k++) runs.push_back({k / 10, k + 1, 20000000});
    runs.push_back({seconds, seconds * 10 + 1, 90000000});
    const std::vector<int64_t> none;
    const std::vector<report::Event> no;
    const report::PlotLayout L =
        report::layout_plot({{.name = "s", .runs = &runs, .unrated = &none, .events = &no}}, false);
    const auto& piece = L.series[0].pieces.at(0);
    EXPECT_LE(piece.size(), static_cast<size_t>(report::PlotLayout::kPlotWidth));
    EXPECT_LE(piece.back().x, report::PlotLayout::kLeft + report::PlotLayout::kPlotWidth);
    for (const report::Column& c : piece) EXPECT_EQ(20, c.median) << seconds;
  }
}

// What the legend explains is drawn, and each input's slowdowns keep to a strip of their own
// below the axis, in the input's colour.
TEST(ReportPlot, LegendAndShadingBelongToTheirInput) {
  report::Runs a, b;
  for (int64_t k = 0; k < 60; k++) {
    a.push_back({1000 + k, k + 1, 1000000});
    b.push_back({1000 + k, k + 1, 2000000});
  }
  const std::vector<int64_t> none;
  const std::vector<report::Event> no, slow = slowdown_records({{1010, 1040, 11, 41, 1, 2, 0.5}});
  {
    // One run a column: no band, no slowdown, no unrated run, so none is explained.
    const std::vector<report::PlotSeries> series{
        {.name = "a", .runs = &a, .unrated = &none, .events = &no}};
    const std::string svg = report::render_svg(report::layout_plot(series, false), series, {});
    EXPECT_EQ(std::string::npos, svg.find("band:"));
    EXPECT_EQ(std::string::npos, svg.find("slowdown"));
    EXPECT_EQ(std::string::npos, svg.find("unrated"));
  }
  const std::vector<report::PlotSeries> series{
      {.name = "a", .runs = &a, .unrated = &none, .events = &no},
      {.name = "b", .runs = &b, .unrated = &none, .events = &slow}};
  const report::PlotLayout L = report::layout_plot(series, false);
  const std::string svg = report::render_svg(L, series, {});
  // The one strip: below the plot's frame, in the second input's colour, and its swatch too.
  const std::string second = "fill=\"#d62728\"/>";
  size_t strips = 0;
  for (size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
    const std::string rect = svg.substr(at, svg.find('>', at) - at + 1);
    if (rect.find(second) == std::string::npos) continue;
    strips++;
    const double y = std::stod(rect.substr(rect.find(" y=\"") + 4));
    EXPECT_GE(y, report::PlotLayout::kTop + report::PlotLayout::kPlotHeight) << rect;
  }
  EXPECT_EQ(2u, strips);  // the strip and its legend swatch
  EXPECT_EQ(std::string::npos, svg.find("#777"));
}

// A process at full share but for a stretch at half, with a restart late on: the lower panel
// follows the share per column, breaks at the restart, and the starvation is a strip of the
// input's colour under that panel.
TEST(ReportPlot, TheSharePanelFollowsTheShare) {
  report::Runs runs;
  report::ShareSeries shares;
  int64_t clock = 0, t_ms = 0;
  for (long k = 0; k < 36000; k++) {
    const int64_t second = t_ms / 1000;
    if (k == 30000) clock = 0;  // a new process
    report::Record r{};
    r[report::Field::kClockBefore] = {clock / 1000000000, clock % 1000000000};
    clock += 100000000;
    r[report::Field::kClockAfter] = {clock / 1000000000, clock % 1000000000};
    shares.add(r, second, k + 1);
    runs.push_back({second, k + 1, 20000000});
    t_ms += second >= 1200 && second < 1800 ? 200 : 100;  // half the share from 1200 to 1800 s
  }
  const std::vector<int64_t> none;
  const std::vector<report::Event> no;
  const std::vector<report::Event> starved = records({}, {{1200, 1800, 12001, 15000, 600, 0.5, 1}});
  const std::vector<report::PlotSeries> series{
      {.name = "s", .runs = &runs, .unrated = &none, .events = &starved, .shares = &shares}};
  const report::PlotLayout L = report::layout_plot(series, false);
  const auto& share = L.series[0].share;
  ASSERT_EQ(2u, share.size());  // broken at the restart
  for (const auto& piece : share) {
    for (const report::Column& c : piece) {
      const double mid = (c.x - L.x(0)) / (L.x(1) - L.x(0));  // seconds
      if (mid > 1230 && mid < 1770) {
        EXPECT_NEAR(0.5, c.median, 0.03) << mid;
      } else if (mid < 1170 || mid > 1830) {
        EXPECT_NEAR(1.0, c.median, 0.03) << mid;
      }
      EXPECT_LE(c.p95, 1.0);
    }
  }
  const report::Spans& starving = L.series[0].spans_of(report::EventKind::kStarvation);
  ASSERT_EQ(1u, starving.size());
  EXPECT_NEAR(L.x(1200), starving[0].first, 1e-9);
  EXPECT_NEAR(L.x(1800), starving[0].second, 1e-9);
  const std::string svg = report::render_svg(L, series, {}, {0.8, 60});
  EXPECT_NE(std::string::npos, svg.find("lower panel: CPU share"));
  EXPECT_NE(std::string::npos, svg.find("strip under the share: a starvation of that input, the "
                                        "share below 0.8 times its baseline for at least 60 s"));
  // The strip lies below the share panel's frame.
  const size_t panel = svg.rfind("height=\"100\" fill=\"none\"");
  ASSERT_NE(std::string::npos, panel);
  const size_t y_at = svg.rfind(" y=\"", panel) + 4;
  const double panel_bottom = std::stod(svg.substr(y_at)) + 100;
  const size_t strip = svg.find("fill=\"#1f77b4\"/>", svg.find("<rect x=\"", panel + 1));
  ASSERT_NE(std::string::npos, strip);
  const size_t strip_y = svg.rfind(" y=\"", strip) + 4;
  EXPECT_GE(std::stod(svg.substr(strip_y)), panel_bottom);
  // Without shares, no panel and nothing about it in the legend.
  const std::vector<report::PlotSeries> bare{
      {.name = "s", .runs = &runs, .unrated = &none, .events = &no}};
  const std::string plain = report::render_svg(report::layout_plot(bare, false), bare, {});
  EXPECT_EQ(std::string::npos, plain.find("CPU share"));
  EXPECT_EQ(std::string::npos, plain.find("starvation"));
}

// A process that restarts every other line: the share panel still holds one mark a column.
TEST(ReportPlot, RestartsDoNotMultiplyTheShareMarks) {
  report::Runs runs;
  report::ShareSeries shares;
  for (long k = 0; k < 100000; k++) {
    report::Record r{};
    r[report::Field::kClockBefore] = {k % 2 * 5 + 1, 0};
    r[report::Field::kClockAfter] = {k % 2 * 5 + 1, 500000000};
    shares.add(r, 1000 + k, k + 1);
    runs.push_back({1000 + k, k + 1, 20000000});
  }
  const std::vector<int64_t> none;
  const std::vector<report::Event> no;
  const std::vector<report::PlotSeries> series{
      {.name = "s", .runs = &runs, .unrated = &none, .events = &no, .shares = &shares}};
  const report::PlotLayout L = report::layout_plot(series, false);
  size_t columns = 0;
  for (const auto& piece : L.series[0].share) columns += piece.size();
  EXPECT_GT(columns, 0u);
  EXPECT_LE(columns, static_cast<size_t>(report::PlotLayout::kPlotWidth));
  // A share panel without starvations: neither their row nor their legend entry.
  const std::string svg = report::render_svg(L, series, {});
  EXPECT_NE(std::string::npos, svg.find("lower panel: CPU share"));
  EXPECT_EQ(std::string::npos, svg.find("starvation"));
}

// Two weeks with a one-minute slowdown every four minutes: the strip is one mark a pixel at
// most, not one a slowdown.
TEST(ReportPlot, ManySlowdownsMakeOneStrip) {
  report::Runs runs;
  std::vector<report::Slowdown> slowdowns;
  for (int64_t t = 0; t < 14 * 86400; t += 10) runs.push_back({t, t + 1, 20000000});
  for (int64_t t = 0; t < 14 * 86400; t += 240) slowdowns.push_back({t, t + 59, 0, 0, 1, 2, 0.5});
  const std::vector<report::Event> slow = slowdown_records(slowdowns);
  const std::vector<int64_t> none;
  const report::PlotLayout L =
      report::layout_plot({{.name = "s", .runs = &runs, .unrated = &none, .events = &slow}}, false);
  const report::Spans& strip = L.series[0].spans_of(report::EventKind::kSlowdown);
  EXPECT_LE(strip.size(), static_cast<size_t>(report::PlotLayout::kPlotWidth));
  EXPECT_GE(strip.size(), 1u);
  // Their baselines likewise: a level of at least a pixel each, in order, none overlapping.
  const auto& levels = L.series[0].baselines;
  EXPECT_LE(levels.size(), static_cast<size_t>(report::PlotLayout::kPlotWidth) + 1);
  for (size_t k = 1; k < levels.size(); k++) EXPECT_GE(levels[k].a, levels[k - 1].b);
}

// A process whose clock is set back, then a new process, then the clock set forward: each is
// marked on the time axis where its line's run is drawn, on the one timeline the runs of a
// process are moved to (line k of this log k - 1 seconds after the first), restarts filled and
// clock steps hollow, each explained.
TEST(ReportPlot, RestartsAndClockStepsAreMarkedWhereTheirRunsAre) {
  report::Summary sum;
  int64_t stamp = 1800000000, clock = 0;
  for (long k = 0; k < 3000; k++) {
    if (k == 1000) stamp -= 200;
    if (k == 2000) clock = 0;
    if (k == 2500) stamp += 5000;
    sum.add(parse(run_line(static_cast<uint32_t>(stamp), clock / 1000 * 98 / 100, clock, 490000,
                           500000000, 10000000)),
            k + 1);
    clock += 1000000000;
    stamp++;
  }
  const report::Stats st = finished(sum);
  ASSERT_EQ(1u, st.restart_lines.size());
  ASSERT_EQ(2u, st.clock_steps.size());
  const std::vector<report::PlotSeries> series{{.name = "s",
                                                .runs = &sum.runs(),
                                                .unrated = &sum.unrated(),
                                                .events = &st.events,
                                                .misbooked = &sum.misbooked_stamps(),
                                                .restarts = &st.restart_lines,
                                                .clock_steps = &st.clock_steps,
                                                .baseline_now = st.slowdowns.baseline_now}};
  const report::PlotLayout L = report::layout_plot(series, false);
  const double first = static_cast<double>(sum.runs().front().stamp);
  const struct {
    long line;
    report::AxisEvent what;
  } want[] = {{1001, report::AxisEvent::kStepBack},
              {2001, report::AxisEvent::kRestart},
              {2501, report::AxisEvent::kStepForward}};
  ASSERT_EQ(3u, L.series[0].axis.size());
  for (const auto& w : want) {
    size_t found = 0;
    for (const report::AxisMark& m : L.series[0].axis) {
      if (m.what != w.what) continue;
      found++;
      EXPECT_DOUBLE_EQ(L.x(first + static_cast<double>(w.line - 1)), m.x) << w.line;
    }
    EXPECT_EQ(1u, found) << w.line;
  }
  const std::string svg = report::render_svg(L, series, {});
  const auto restarts = moves_of(svg, "restart"), steps = moves_of(svg, "clock-step");
  ASSERT_EQ(1u, restarts.size());
  EXPECT_DOUBLE_EQ(std::round(L.x(first + 2000) * 10) / 10, restarts[0].first);
  EXPECT_EQ(2u, steps.size());
  // On the time axis, under the rating area.
  for (const auto& m : restarts)
    EXPECT_GT(m.second, report::PlotLayout::kTop + report::PlotLayout::kPlotHeight);
  EXPECT_NE(std::string::npos, svg.find("filled: a restart of that input"));
  EXPECT_NE(std::string::npos,
            svg.find("hollow: the wall clock of that input set forward or back"));
  // None given: none drawn, none explained.
  const std::vector<report::PlotSeries> bare{
      {.name = "s", .runs = &sum.runs(), .unrated = &sum.unrated(), .events = &st.events}};
  const std::string plain = report::render_svg(report::layout_plot(bare, false), bare, {});
  EXPECT_EQ(std::string::npos, plain.find("restart"));
  EXPECT_EQ(std::string::npos, plain.find("wall clock of that input"));

  // A restart on every other line of a long log: at most one mark a column.
  report::Runs many;
  std::vector<report::RestartAt> every;
  for (int64_t k = 0; k < 100000; k++) {
    many.push_back({1000 + k, k + 1, 20000000});
    if (k % 2 == 1) every.push_back({k + 1, 1000 + k});
  }
  const std::vector<int64_t> none;
  const std::vector<report::Event> no;
  const report::PlotLayout M = report::layout_plot(
      {{.name = "s", .runs = &many, .unrated = &none, .events = &no, .restarts = &every}}, false);
  EXPECT_GT(M.series[0].axis.size(), 0u);
  EXPECT_LE(M.series[0].axis.size(), static_cast<size_t>(report::PlotLayout::kPlotWidth));
}

// A slowdown's strip carries its ratio, written as the text summary writes it, where the
// strip is at least kRatioWidth wide and holds that slowdown alone.
TEST(ReportPlot, WideSlowdownStripsCarryTheirRatio) {
  report::Runs runs;
  for (int64_t k = 0; k < 2000; k++) runs.push_back({k, k + 1, 20000000});
  const std::vector<int64_t> none;
  auto slowdown = [](int64_t start, int64_t end, double ratio) {
    return report::Slowdown{start, end, start + 1, end + 1, 1e7 * ratio, 1e7, ratio, 10};
  };
  const struct {
    const char* name;
    std::vector<report::Slowdown> events;
    std::vector<std::string> labels;
  } cases[] = {
      {"wide", {slowdown(500, 799, 0.2414)}, {"0.241"}},
      {"just wide enough", {slowdown(500, 589, 0.5)}, {"0.500"}},  // 40.5 px
      {"too narrow", {slowdown(500, 587, 0.5)}, {}},               // 39.6 px
      {"two apart", {slowdown(200, 499, 0.8), slowdown(1200, 1499, 0.7)}, {"0.800", "0.700"}},
      // Less than a pixel apart: one strip, which no single ratio describes.
      {"two joined", {slowdown(200, 499, 0.8), slowdown(501, 800, 0.7)}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<report::Event> events = slowdown_records(c.events);
    const std::vector<report::PlotSeries> series{
        {.name = "s", .runs = &runs, .unrated = &none, .events = &events}};
    const report::PlotLayout L = report::layout_plot(series, false);
    std::vector<std::string> got;
    for (const report::Label& l : L.series[0].labels) got.push_back(l.text);
    EXPECT_EQ(c.labels, got) << c.name;
    if (c.labels.size() == 1) {
      EXPECT_NEAR((L.x(500) + L.x(static_cast<double>(c.events[0].end_stamp) + 1)) / 2,
                  L.series[0].labels[0].x, 1e-9);
    }
    const std::string svg = report::render_svg(L, series, {});
    EXPECT_EQ(c.labels, texts_of(svg, "ratio")) << c.name;
    EXPECT_EQ(!c.labels.empty(), svg.find("its ratio: level over baseline") != std::string::npos)
        << c.name;
  }
}

// The detector's near misses are drawn as hollow strips in the slowdown row, and its level
// changes as marks on the time axis, each with its legend entry; without them neither appears.
TEST(ReportPlot, NearMissesHollowAndLevelChangesMarked) {
  report::Runs runs;
  for (int64_t k = 0; k < 2000; k++) runs.push_back({k, k + 1, 20000000});
  const std::vector<int64_t> none;
  report::Slowdowns found;
  found.near_misses = {{500, 799, 501, 800, 1.5e7, 2e7, 0.75, 5.2}};
  found.level_changes = {{1501, 1200, 1.2, false}};
  const std::vector<report::Event> events = records(found);
  const std::vector<report::Event> no_events;
  for (const bool given : {true, false}) {
    const std::vector<report::PlotSeries> series{
        {.name = "s", .runs = &runs, .unrated = &none, .events = given ? &events : &no_events}};
    const report::PlotLayout L = report::layout_plot(series, false);
    const report::SeriesLayout& S = L.series[0];
    const report::Spans& near = S.spans_of(report::EventKind::kNearMiss);
    EXPECT_TRUE(S.spans_of(report::EventKind::kSlowdown).empty());
    const std::string svg = report::render_svg(L, series, {});
    if (!given) {
      EXPECT_TRUE(near.empty());
      EXPECT_EQ(std::string::npos, svg.find("near-miss"));
      EXPECT_EQ(std::string::npos, svg.find("level-change"));
      continue;
    }
    ASSERT_EQ(1u, near.size());
    EXPECT_NEAR(L.x(500), near[0].first, 1e-9);
    EXPECT_NEAR(L.x(800), near[0].second, 1e-9);
    ASSERT_EQ(1u, S.axis.size());
    EXPECT_EQ(report::AxisEvent::kLevelChange, S.axis[0].what);
    EXPECT_NEAR(L.x(1200), S.axis[0].x, 1e-9);
    EXPECT_NE(std::string::npos, svg.find("<rect class=\"near-miss\""));
    EXPECT_NE(std::string::npos, svg.find("fill=\"none\" stroke=\"")) << "hollow";
    EXPECT_NE(std::string::npos, svg.find("class=\"level-change\""));
    EXPECT_NE(std::string::npos, svg.find("a near miss"));
    EXPECT_NE(std::string::npos, svg.find("the level of that input changed"));
  }
}

// The dashed baseline holds only levels the detector has: with --baseline the fixed one across
// the input; else each slowdown's own baseline over it, and the recent normal level over the
// span the current level is taken from (the last minimum duration, after the last slowdown).
TEST(ReportPlot, TheBaselineIsTheDetectorsOwn) {
  report::Runs runs;
  for (int64_t k = 0; k < 2000; k++) runs.push_back({1000 + k, k + 1, 10000000});
  const std::vector<int64_t> none;
  auto event = [](int64_t start, int64_t end) {
    return report::Slowdown{start, end, 0, 0, 5e6, 10.2e6, 5 / 10.2, 10};
  };
  report::Slowdowns found;
  found.baseline_now = 9.9e6;
  const struct {
    const char* name;
    std::vector<report::Slowdown> events;
    bool active, given;
    double fixed;
    std::vector<std::vector<double>> levels;  // from second, to second, GFLOPS
  } cases[] = {
      {"a slowdown, then the recent level",
       {event(1500, 1799)},
       false,
       true,
       0,
       {{1500, 1800, 10.2}, {2940, 3000, 9.9}}},
      {"the recent level after a late slowdown",
       {event(2950, 2979)},
       false,
       true,
       0,
       {{2950, 2980, 10.2}, {2980, 3000, 9.9}}},
      {"still slow: its own baseline is the recent one",
       {event(2500, 2999)},
       true,
       true,
       0,
       {{2500, 3000, 10.2}}},
      {"no detector result: the slowdowns' own",
       {event(1500, 1799)},
       false,
       false,
       0,
       {{1500, 1800, 10.2}}},
      {"fixed", {event(1500, 1799)}, false, true, 13e6, {{1000, 3000, 13}}},
      {"fixed, no slowdown", {}, false, true, 13e6, {{1000, 3000, 13}}},
      {"nothing found", {}, false, true, 0, {{2940, 3000, 9.9}}},
  };
  for (const auto& c : cases) {
    report::Slowdowns result = found;
    result.events = c.events;
    result.active = c.active;
    report::SlowdownRule rule;
    rule.baseline = c.fixed;
    // Without the detector's result only the slowdowns' own baselines are known.
    const std::vector<report::Event> events =
        c.given ? records(result) : slowdown_records(c.events);
    const std::vector<report::PlotSeries> series{
        {.name = "s",
         .runs = &runs,
         .unrated = &none,
         .events = &events,
         .baseline_now = c.given ? found.baseline_now : 0}};
    const report::PlotLayout L = report::layout_plot(series, false, rule);
    const auto& got = L.series[0].baselines;
    ASSERT_EQ(c.levels.size(), got.size()) << c.name;
    for (size_t k = 0; k < got.size(); k++) {
      EXPECT_NEAR(L.x(c.levels[k][0]), got[k].a, 1e-9) << c.name;
      EXPECT_NEAR(L.x(c.levels[k][1]), got[k].b, 1e-9) << c.name;
      EXPECT_NEAR(c.levels[k][2], got[k].gflops, 1e-12) << c.name;
      EXPECT_GE(L.top, got[k].gflops) << c.name;  // on the axis
    }
    const std::string svg = report::render_svg(L, series, rule);
    EXPECT_EQ(c.levels.size(), moves_of(svg, "baseline").size()) << c.name;
    if (c.fixed > 0) {
      EXPECT_NE(std::string::npos, svg.find("dashed: the baseline given, 13000000 kflops"));
      EXPECT_EQ(std::vector<std::string>{"--baseline 13 GFLOPS"}, texts_of(svg, "baseline-value"));
    } else {
      EXPECT_NE(std::string::npos,
                svg.find("dashed: the normal level each slowdown was measured against, and the "
                         "latest normal level over the last 60 s"));
      EXPECT_TRUE(texts_of(svg, "baseline-value").empty());
    }
  }
  // Nothing to draw: nothing explained.
  const std::vector<report::Event> no;
  const std::vector<report::PlotSeries> bare{
      {.name = "s", .runs = &runs, .unrated = &none, .events = &no}};
  EXPECT_EQ(std::string::npos,
            report::render_svg(report::layout_plot(bare, false), bare, {}).find("dashed"));
}

TEST(ReportPlot, RelativeTimeLinesUpInputsFromTheirOwnStart) {
  report::Runs a, b;
  for (int64_t k = 0; k < 600; k++) {
    a.push_back({1000 + k, k + 1, 1000000});
    b.push_back({900000 + k, k + 1, 2000000});
  }
  const std::vector<int64_t> none;
  const std::vector<report::Event> no;
  const report::PlotLayout L =
      report::layout_plot({{.name = "a", .runs = &a, .unrated = &none, .events = &no},
                           {.name = "b", .runs = &b, .unrated = &none, .events = &no}},
                          true);
  EXPECT_EQ(0, L.t0);
  EXPECT_NEAR(600, L.t1, 1);
  EXPECT_NEAR(L.series[0].pieces.front().front().x, L.series[1].pieces.front().front().x, 1e-9);
}

}  // namespace

namespace {

// Every byte below 0x80 on its own: JSON must escape the control characters U+0000 to U+001F
// (a raw one makes the document invalid) and the quote and backslash, and may pass the rest;
// XML drops the control characters it cannot hold.
TEST(ReportEscape, EveryAsciiByteAlone) {
  for (int c = 0; c < 0x80; c++) {
    const std::string in(1, static_cast<char>(c));
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    const bool control = c < 0x20 || c == 0x7f;
    const std::string json = c == '"' || c == '\\' ? "\\" + in : control ? hex : in;
    EXPECT_EQ("\"" + json + "\"", report::json_string(in)) << "byte " << c;
    if (control) {
      EXPECT_EQ("", report::xml_text(in)) << "byte " << c;
    }
  }
}

}  // namespace

namespace {

// The metrics of a log with unrated runs, the totals fed line by line as the report feeds
// them: the runs and the unrated counted, the histogram of the rated runs only.
TEST(ReportPrometheus, UnratedRunsCountedButNotInTheHistogram) {
  report::Summary sum;
  report::Totals totals;
  const char* const lines[] = {
      "1000 - 0.0 - 0.1 - 0.0 - 0.1 - 0.0 - 0.1 - 1500000",
      "1000 - 0.1 - 0.2 - 0.1 - 0.2 - 0.1 - 0.2 - -2147483648",
      "1001 - 0.2 - 0.3 - 0.2 - 0.3 - 0.2 - 0.3 - 2500000",
  };
  long no = 0;
  for (const char* l : lines) {
    const report::Record r = parse(l);
    sum.add(r, ++no);
    totals.add(r);
  }
  const std::string text =
      report::prometheus_text({{"", finished(sum), totals}}, {"v", "k", "", ""});
  for (const char* want : {
           "\nflopsmon_runs_total 3\n",
           "\nflopsmon_unrated_runs_total 1\n",
           "\nflopsmon_run_rating_flops_per_second_count 2\n",
           "\nflopsmon_run_rating_flops_per_second_sum 4000000000\n",
           "\nflopsmon_run_rating_flops_per_second_bucket{le=\"1450000000\"} 0\n",
           "\nflopsmon_run_rating_flops_per_second_bucket{le=\"1590000000\"} 1\n",
           "\nflopsmon_run_rating_flops_per_second_bucket{le=\"2290000000\"} 1\n",
           "\nflopsmon_run_rating_flops_per_second_bucket{le=\"2510000000\"} 2\n",
           "\nflopsmon_run_rating_flops_per_second_bucket{le=\"+Inf\"} 2\n",
       })
    EXPECT_NE(std::string::npos, text.find(want)) << want << text;
}

}  // namespace

namespace {

// Two entries that differ in everything the peers are grouped by, as on a host with a CPU
// replaced under a hypervisor that reports each vCPU apart.
const char kCpuinfo[] =
    "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 26\nmodel\t\t: 2\n"
    "model name\t: AMD EPYC\nstepping\t: 1\nmicrocode\t: 0x1000065\ncpu MHz\t\t: 2596.122\n\n"
    "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 143\n"
    "model name\t: Intel(R) Xeon(R) \"Gold\" 6430\nmicrocode\t: 0x2b000590\n\n";

TEST(ReportCpuInfo, TheMonitoredCoresEntry) {
  struct Case {
    const char* text;
    int cpu;
    bool found;
    const char* vendor;
    const char* model;
    const char* model_name;
    const char* microcode;
  };
  const Case cases[] = {
      {kCpuinfo, 0, true, "AuthenticAMD", "2", "AMD EPYC", "0x1000065"},
      {kCpuinfo, 1, true, "GenuineIntel", "143", "Intel(R) Xeon(R) \"Gold\" 6430", "0x2b000590"},
      {kCpuinfo, -1, true, "AuthenticAMD", "2", "AMD EPYC", "0x1000065"},  // no core: the first
      {kCpuinfo, 2, false, "", "", "", ""},   // a core the host has not
      {kCpuinfo, 10, false, "", "", "", ""},  // not "1" followed by anything
      {"", -1, false, "", "", "", ""},
      {"processor : 0\nmodel name : X\n", 0, true, "", "", "X", ""},  // fields missing
  };
  for (const Case& c : cases) {
    const report::CpuIdentity id = report::cpu_identity(c.text, c.cpu);
    SCOPED_TRACE(c.cpu);
    EXPECT_EQ(c.found, id.found);
    EXPECT_EQ(c.vendor, id.vendor);
    EXPECT_EQ(c.model, id.model);
    EXPECT_EQ(c.model_name, id.model_name);
    EXPECT_EQ(c.microcode, id.microcode);
  }
  EXPECT_EQ("26", report::cpu_identity(kCpuinfo, 0).family);
}

TEST(ReportPrometheus, CpuInfoBesideBuildInfoOnlyWhenKnown) {
  report::Summary sum = hand_log();
  const std::string cpu =
      report::label("vendor", "GenuineIntel") + "," + report::label("model_name", "Xeon \"Gold\"");
  const std::string with =
      report::prometheus_text({{"", finished(sum), {}}}, {"v", "k", "cpu=\"1\"", cpu});
  EXPECT_NE(std::string::npos,
            with.find("\n# TYPE flopsmon_cpu_info gauge\nflopsmon_cpu_info{cpu=\"1\",vendor="
                      "\"GenuineIntel\",model_name=\"Xeon \\\"Gold\\\"\"} 1\n"))
      << with;
  const std::string without =
      report::prometheus_text({{"", finished(sum), {}}}, {"v", "k", "", ""});
  EXPECT_EQ(std::string::npos, without.find("flopsmon_cpu_info"));
}

// Every metric's HELP and TYPE as the fixture pins them. The node exporter keeps the first
// HELP it meets for a name and silently drops the series of every other file that differs,
// so a per-core host upgraded one exporter at a time would lose cores: a change here is a new
// metric name, or is listed in the man page's HISTORY with what a mixed fleet sees.
TEST(ReportPrometheus, HelpAndTypeOfEveryMetricArePinned) {
  report::Summary sum = hand_log();
  report::MetricSet m{"", finished(sum), {}};
  report::add_evidence(m.stats, sum.shares(), {}, {});
  const std::string text = report::prometheus_text({m}, {"v", "k", "", "vendor=\"x\""});
  std::string heads;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("# ", 0) == 0) heads += line + "\n";
  std::string pinned;
  std::ifstream file(FIXTURES "/metrics_help.txt");
  for (std::string line; std::getline(file, line);)
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) pinned += line + "\n";
  EXPECT_EQ(pinned, heads);
}

}  // namespace
