// The report's outputs: escaping for every format, the JSON summary against the text summary,
// the metrics of a hand-worked log against their expected text, and the plot's layout.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "escape.hpp"
#include "formats.hpp"
#include "plot.hpp"
#include "prometheus.hpp"
#include "record.hpp"
#include "report_helpers.hpp"
#include "summary.hpp"

namespace {

using report_test::hand_log;
using report_test::parse;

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

TEST(ReportFormats, RowsCarryTheNameEscaped) {
  const report::Record r = parse("1000 - 0.0 - 0.250000 - 0.0 - 3.42 - 1.0 - 5.0 - 100");
  std::string csv, json;
  report::append_csv_row(csv, "a,\"b\"", 7, r);
  report::append_json_row(json, "a\"b\x80", 7, r);
  EXPECT_EQ(
      "\"a,\"\"b\"\"\",7,1000,1970-01-01T00:16:40Z,0.000000,0.250000,0.000000,3.000042,"
      "1.000000000,5.000000000,3.000042,0.250000,4.000000000,100\r\n",
      csv);
  EXPECT_EQ(0u, json.find("{\"input\":\"a\\\"b\xef\xbf\xbd\",\"line\":7,"));
}

// Every figure the text summary prints, the JSON summary holds with the same digits.
TEST(ReportFormats, JsonAgreesWithTheTextSummary) {
  report::Summary sum = hand_log();
  std::vector<report::Stats> stats{sum.finish({})};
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

TEST(ReportFormats, InputsWithoutRunsGiveNulls) {
  report::Summary empty;
  report::Summary unrated;
  unrated.add(parse("1000 - 0.0 - 0.1 - 0.0 - 0.1 - 0.0 - 0.1 - -2147483648"), 1);
  const std::string a = report::summary_json("e", empty.finish({}));
  EXPECT_NE(std::string::npos,
            a.find("\"runs\":0,\"unrated\":0,\"rejected\":0,\"first_stamp\":null"));
  const std::string b = report::summary_json("u", unrated.finish({}));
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

TEST(ReportPrometheus, HandWorkedLogGivesTheExpectedText) {
  report::Summary sum = hand_log();
  report::MetricSet m{"", sum.finish({}), {}};
  m.totals.runs = 11;
  for (const report::Run& r : sum.runs()) m.totals.ratings.add(r.rating);
  const std::string text = report::prometheus_text({m}, {"1.2.3", "test\"kernel", ""});
  EXPECT_EQ(slurp(FIXTURES "/hand.prom"), text);
}

TEST(ReportPrometheus, SeriesPerInputAndNothingForAFigureThereIsNone) {
  report::Summary sum = hand_log();
  report::Summary unrated;
  unrated.add(parse("1000 - 0.0 - 0.1 - 0.0 - 0.1 - 0.0 - 0.1 - -2147483648"), 1);
  const std::string text =
      report::prometheus_text({{report::label("input", "a"), sum.finish({}), {}},
                               {report::label("input", "b\"c"), unrated.finish({}), {}}},
                              {"v", "k", ""});
  EXPECT_NE(std::string::npos, text.find("flopsmon_rating_flops_per_second{input=\"a\"} 100000\n"));
  EXPECT_EQ(std::string::npos, text.find("flopsmon_rating_flops_per_second{input=\"b\\\"c\"}"));
  EXPECT_NE(std::string::npos, text.find("flopsmon_window_runs{input=\"b\\\"c\"} 1\n"));
  EXPECT_EQ(std::string::npos, text.find("nan"));
  EXPECT_EQ(std::string::npos, text.find("cpu_share_ratio{input=\"b"));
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
      // Across midnight, midnight carries the date.
      {1797724800 - 3 * 3600,
       1797724800 + 3 * 3600,
       false,
       {"21:00", "22:00", "23:00", "12-20", "01:00", "02:00", "03:00"}},
      {1797724800,
       1797724800 + 14 * 86400,
       false,
       {"12-21", "12-23", "12-25", "12-27", "12-29", "12-31", "01-02"}},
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

TEST(ReportPlot, ColumnsGiveMedianAndBandAndBreakAtGaps) {
  // 2000 s at 100 runs a second, all at 50 GFLOPS but for one run at 1 and one at 200 in every
  // second, a pause of 100 s in the middle and one unrated run late on; a slowdown span.
  report::Runs runs;
  for (int64_t k = 0; k < 200000; k++) {
    const int64_t t = k / 100 + (k >= 100000 ? 100 : 0);
    const int32_t gflops = k % 100 == 0 ? 1 : k % 100 == 1 ? 200 : 50;
    runs.push_back({t, k + 1, gflops * 1000000});
  }
  const std::vector<int64_t> unrated{1700};
  const std::vector<report::Slowdown> slow{{500, 599, 0, 0, 1, 2, 0.5}};
  const report::PlotLayout L = report::layout_plot({{"s", &runs, &unrated, &slow}}, false);
  ASSERT_EQ(1u, L.series.size());
  const auto& s = L.series[0];
  ASSERT_EQ(3u, s.pieces.size());  // broken at the pause and at the unrated run
  size_t columns = 0;
  for (const auto& piece : s.pieces) {
    columns += piece.size();
    // The band and the line keep out the runs beyond the 5th and 95th percentiles.
    for (const report::Column& c : piece)
      EXPECT_EQ((std::vector<double>{50, 50, 50}), (std::vector<double>{c.p5, c.median, c.p95}));
  }
  EXPECT_LE(columns, static_cast<size_t>(report::PlotLayout::kPlotWidth));
  EXPECT_GT(columns, static_cast<size_t>(report::PlotLayout::kPlotWidth) * 9 / 10);
  ASSERT_EQ(1u, s.slowdowns.size());
  EXPECT_NEAR(L.x(500), s.slowdowns[0].first, 1e-9);
  EXPECT_NEAR(L.x(600), s.slowdowns[0].second, 1e-9);
  ASSERT_EQ(1u, s.unrated.size());
  // The scale follows the band, never a lone extreme.
  EXPECT_GE(L.top, 50.0);
  EXPECT_LE(L.top, 60.0);
  const std::string svg = report::render_svg(L, {{"s", &runs, &unrated, &slow}}, {});
  EXPECT_LT(svg.size(), 80000u);
  EXPECT_NE(std::string::npos, svg.find("shaded: slowdown"));
}

TEST(ReportPlot, RelativeTimeLinesUpInputsFromTheirOwnStart) {
  report::Runs a, b;
  for (int64_t k = 0; k < 600; k++) {
    a.push_back({1000 + k, k + 1, 1000000});
    b.push_back({900000 + k, k + 1, 2000000});
  }
  const std::vector<int64_t> none;
  const std::vector<report::Slowdown> no;
  const report::PlotLayout L =
      report::layout_plot({{"a", &a, &none, &no}, {"b", &b, &none, &no}}, true);
  EXPECT_EQ(0, L.t0);
  EXPECT_NEAR(600, L.t1, 1);
  EXPECT_NEAR(L.series[0].pieces.front().front().x, L.series[1].pieces.front().front().x, 1e-9);
}

}  // namespace
