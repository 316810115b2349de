// The metrics in Prometheus's text format, for the node exporter's textfile collector.
#include "prometheus.hpp"

#include "escape.hpp"
#include "exporter.hpp"
#include "text.hpp"

namespace report {

namespace {

// The metrics' own rule: 15 significant digits, as many as a double always holds, so no binary
// noise of the last digits shows.
std::string number(double v) {
  return format_number("%.15g", v);
}

std::string braces(const std::string& labels) {
  return labels.empty() ? "" : "{" + labels + "}";
}

}  // namespace

std::string prometheus_text(const std::vector<MetricSet>& sets, const BuildInfo& build) {
  std::string out;
  auto head = [&](const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  };
  // One series per input; a figure there is none of (no rated run yet) is left out.
  auto metric = [&](const char* name, const char* type, const char* help, auto value) {
    head(name, type, help);
    for (const MetricSet& m : sets) {
      bool have = true;
      const double v = value(m, have);
      if (have) out += std::string(name) + braces(m.labels) + " " + number(v) + "\n";
    }
  };
  head("flopsmon_build_info", "gauge",
       "Always 1: the report's version and the kernel variant this CPU runs.");
  out += "flopsmon_build_info{" + (build.labels.empty() ? "" : build.labels + ",") +
         label("version", build.version) + "," + label("kernel", build.kernel) + "} 1\n";
  if (!build.cpu.empty()) {
    head("flopsmon_cpu_info", "gauge",
         "Always 1: the monitored CPU's identity from /proc/cpuinfo, to compare like hosts.");
    out += "flopsmon_cpu_info{" + (build.labels.empty() ? "" : build.labels + ",") + build.cpu +
           "} 1\n";
  }
  metric("flopsmon_rating_flops_per_second", "gauge", "Rating of the newest rated run.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.runs > 0 && m.stats.last_rating != kUnrated;
           return m.stats.last_rating * 1e3;
         });
  metric("flopsmon_window_rating_median_flops_per_second", "gauge",
         "Median rating over the window.", [](const MetricSet& m, bool& have) {
           have = m.stats.rated;
           return m.stats.median * 1e3;
         });
  metric("flopsmon_window_rating_p5_flops_per_second", "gauge",
         "5th percentile of the rating over the window.", [](const MetricSet& m, bool& have) {
           have = m.stats.rated;
           return m.stats.p5 * 1e3;
         });
  metric("flopsmon_window_rating_min_flops_per_second", "gauge", "Lowest rating over the window.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.rated;
           return m.stats.min * 1e3;
         });
  head("flopsmon_run_rating_flops_per_second", "histogram", "Ratings of all rated runs read.");
  for (const MetricSet& m : sets) {
    const RatingHistogram& h = m.totals.ratings;
    const std::string prefix = m.labels.empty() ? "" : m.labels + ",";
    long cumulative = 0;
    for (int k = 0; k <= RatingHistogram::kBuckets; k++) {
      cumulative += h.counts[k];
      const std::string le =
          k < RatingHistogram::kBuckets ? number(RatingHistogram::kBounds[k] * 1e3) : "+Inf";
      out += "flopsmon_run_rating_flops_per_second_bucket{" + prefix + "le=\"" + le + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    out += "flopsmon_run_rating_flops_per_second_sum" + braces(m.labels) + " " +
           number(static_cast<double>(h.sum) * 1e3) + "\n";
    out += "flopsmon_run_rating_flops_per_second_count" + braces(m.labels) + " " +
           std::to_string(h.count) + "\n";
  }
  metric("flopsmon_window_runs", "gauge", "Runs within the window.",
         [](const MetricSet& m, bool&) { return static_cast<double>(m.stats.runs); });
  metric("flopsmon_runs_total", "counter", "Runs read.",
         [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.runs); });
  metric("flopsmon_unrated_runs_total", "counter",
         "Runs whose rate could not be expressed (rating -2147483648).",
         [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.unrated); });
  metric("flopsmon_misbooked_runs_total", "counter",
         "Runs whose CPU time was booked mostly as system time (user time below 3/4 of the CPU "
         "clock), so their rating is not the speed; kept out of every rating figure.",
         [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.misbooked); });
  metric("flopsmon_rejected_lines_total", "counter", "Lines that did not parse.",
         [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.rejected); });
  // Only a file followed by name has these.
  bool followed = false;
  for (const MetricSet& m : sets) followed = followed || m.totals.followed_file;
  if (followed) {
    metric("flopsmon_follow_rotations_total", "counter",
           "Times the followed name was found to hold another file (a rotation).",
           [](const MetricSet& m, bool& have) {
             have = m.totals.followed_file;
             return static_cast<double>(m.totals.rotations);
           });
    metric("flopsmon_follow_truncations_total", "counter",
           "Times the followed file was found cut below what had been read (copytruncate, or by "
           "hand); what it held then was read from its start, or from its copy NAME.1.",
           [](const MetricSet& m, bool& have) {
             have = m.totals.followed_file;
             return static_cast<double>(m.totals.truncations);
           });
  }
  metric("flopsmon_cpu_share_ratio", "gauge",
         "CPU clock time over wall-clock time over the last 300 s of stamps (within the window); "
         "below 1 the process waited.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.recent_cpu_share >= 0;
           return m.stats.recent_cpu_share;
         });
  metric("flopsmon_window_cpu_share_ratio", "gauge",
         "CPU clock time over wall-clock time within the window.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.cpu_share >= 0;
           return m.stats.cpu_share;
         });
  metric("flopsmon_starvation_active", "gauge",
         "1 while the CPU share is in a starvation that reaches the newest line, else 0.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.runs > 0;
           return m.stats.starvation_active ? 1.0 : 0.0;
         });
  metric("flopsmon_window_restarts", "gauge", "Process restarts seen within the window.",
         [](const MetricSet& m, bool&) { return static_cast<double>(m.stats.restarts); });
  metric("flopsmon_run_user_seconds", "gauge", "Mean user CPU time of a run within the window.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.runs > 0;
           return m.stats.user;
         });
  metric("flopsmon_last_run_timestamp_seconds", "gauge",
         "Wall-clock stamp of the newest run, seconds since the epoch.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.runs > 0;
           return static_cast<double>(m.stats.last_stamp);
         });
  metric("flopsmon_slowdown_active", "gauge",
         "1 while the rating is in a slowdown that reaches the newest run, else 0.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.rated;
           return m.stats.slowdowns.active ? 1.0 : 0.0;
         });
  metric("flopsmon_slowdown_baseline_flops_per_second", "gauge",
         "The normal level the current level is measured against.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.rated;
           return m.stats.slowdowns.baseline_now * 1e3;
         });
  metric("flopsmon_slowdown_level_flops_per_second", "gauge",
         "The current level: trimmed geometric mean over the last minimum slowdown duration.",
         [](const MetricSet& m, bool& have) {
           have = m.stats.rated;
           return m.stats.slowdowns.level_now * 1e3;
         });
  // The evidence of the slowdown that is on; none while there is none.
  auto active = [](const MetricSet& m) -> const Evidence* {
    const Slowdowns& d = m.stats.slowdowns;
    if (!m.stats.rated || !d.active || m.stats.evidence.size() != d.events.size()) return nullptr;
    return &m.stats.evidence.back();
  };
  auto evidence = [&](const char* name, const char* help, double Evidence::*field) {
    metric(name, "gauge", help, [&](const MetricSet& m, bool& have) {
      const Evidence* e = active(m);
      have = e != nullptr && e->*field >= 0;
      return have ? e->*field : 0;
    });
  };
  evidence("flopsmon_slowdown_cpu_share_ratio",
           "CPU share within the slowdown that is on (within the window).", &Evidence::cpu_share);
  evidence("flopsmon_slowdown_baseline_cpu_share_ratio",
           "CPU share around the slowdown that is on.", &Evidence::baseline_cpu_share);
  evidence("flopsmon_slowdown_system_share_ratio",
           "System time over CPU-clock time of the runs within the slowdown that is on.",
           &Evidence::system_share);
  evidence("flopsmon_slowdown_baseline_system_share_ratio",
           "System time over CPU-clock time of the runs around the slowdown that is on.",
           &Evidence::baseline_system_share);
  head("flopsmon_slowdown_cause", "gauge",
       "1 for the cause of the slowdown that is on (core, starved, kernel), 0 for the others.");
  for (const MetricSet& m : sets) {
    const Evidence* e = active(m);
    if (e == nullptr || e->cause == Cause::kUnknown) continue;
    for (Cause c : {Cause::kCore, Cause::kStarved, Cause::kKernel})
      out += "flopsmon_slowdown_cause{" + (m.labels.empty() ? "" : m.labels + ",") +
             label("cause", cause_name(c)) + "} " + (c == e->cause ? "1" : "0") + "\n";
  }
  metric("flopsmon_slowdowns_total", "counter", "Slowdowns seen.",
         [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.slowdowns); });
  return out;
}

namespace {

// The metrics of every input read, or of the --follow window each time they are due, as the
// document of their file.
class PrometheusExporter : public Exporter {
 public:
  PrometheusExporter(std::string path, std::string labels, bool several, std::string version,
                     std::string kernel, std::string cpu)
      : path_(std::move(path)), labels_(std::move(labels)), several_(several) {
    build_ = {std::move(version), std::move(kernel), labels_, std::move(cpu)};
  }
  void figures(const InputFigures& in) override {
    std::string l = labels_;
    if (several_) (l.empty() ? l : l += ',') += label("input", in.name);
    sets_.push_back({l, in.stats, in.totals});
  }
  Document finish() override {
    Document d{path_, prometheus_text(sets_, build_)};
    sets_.clear();
    return d;
  }

 private:
  std::string path_, labels_;
  bool several_;
  BuildInfo build_;
  std::vector<MetricSet> sets_;
};

}  // namespace

std::unique_ptr<Exporter> prometheus_exporter(std::string path, std::string labels, bool several,
                                              std::string version, std::string kernel,
                                              std::string cpu) {
  return std::make_unique<PrometheusExporter>(std::move(path), std::move(labels), several,
                                              std::move(version), std::move(kernel),
                                              std::move(cpu));
}

}  // namespace report
