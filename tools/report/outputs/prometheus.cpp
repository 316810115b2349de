// The metrics in Prometheus's text format, for the node exporter's textfile collector.
#include "prometheus.hpp"

#include "escape.hpp"
#include "event_kinds.hpp"
#include "evidence.hpp"
#include "exporter.hpp"
#include "text.hpp"

namespace report {

namespace {

// The metrics' own rule: 15 significant digits, as many as a double always holds, so no binary
// noise of the last digits shows.
std::string number(double v) {
  return format_number("%.15g", v);
}

// Labels travel as bare text, such as a="1",b="2", so a caller can put further ones between the
// same braces. An input without labels gets no braces rather than an empty pair.
std::string braces(const std::string& labels) {
  return labels.empty() ? "" : "{" + labels + "}";
}

// The text as it is built: a metric's HELP and TYPE, then a series per input.
struct Metrics {
  // Held by reference, so the sets must outlive this object; prometheus_text uses it within one
  // call.
  const std::vector<MetricSet>& sets;
  std::string out;
  // The format wants one HELP and TYPE per metric name with its series together below, so call
  // this once per name, before the samples. The help goes out as it stands: it must hold no line
  // break, and a backslash would have to be escaped.
  void head(const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // One series per input; a figure there is none of (no rated run yet) is left out.
  template <typename Value>
  void metric(const char* name, const char* type, const char* help, Value value) {
    head(name, type, help);
    for (const MetricSet& m : sets) {
      // Starts true, so a callable with a figure for every input can ignore it. The callable runs
      // before the flag is read, so its expression must be valid to evaluate even where it then
      // says there is no figure.
      bool have = true;
      const double v = value(m, have);
      if (have) out += std::string(name) + braces(m.labels) + " " + number(v) + "\n";
    }
  }
};

// Both metrics carry their facts in labels and have the constant value 1. They describe the
// program and the host, so there is one sample of each, with the common labels and no input's own.
void build_metrics(Metrics& w, const BuildInfo& build) {
  w.head("flopsmon_build_info", "gauge",
         "Always 1: the report's version and the kernel variant this CPU runs.");
  // The comma belongs to the common labels: host="a" gives {host="a",version=..., while no common
  // labels give {version=..., without a stray comma.
  w.out += "flopsmon_build_info{" + (build.labels.empty() ? "" : build.labels + ",") +
           label("version", build.version) + "," + label("kernel", build.kernel) + "} 1\n";
  if (build.cpu.empty()) return;
  w.head("flopsmon_cpu_info", "gauge",
         "Always 1: the monitored CPU's identity from /proc/cpuinfo, to compare like hosts.");
  w.out +=
      "flopsmon_cpu_info{" + (build.labels.empty() ? "" : build.labels + ",") + build.cpu + "} 1\n";
}

// The ratings are held in kflops and the metrics are in base units, hence the factor 1e3
// throughout: 2500000 kflops is written as 2500000000.
void rating_metrics(Metrics& w) {
  w.metric("flopsmon_rating_flops_per_second", "gauge", "Rating of the newest rated run.",
           [](const MetricSet& m, bool& have) {
             // kUnrated is a marker, not a speed; without this test it would be scaled and
             // exported as a rating.
             have = m.stats.runs > 0 && m.stats.last_rating != kUnrated;
             return m.stats.last_rating * 1e3;
           });
  w.metric("flopsmon_window_rating_median_flops_per_second", "gauge",
           "Median rating over the window.", [](const MetricSet& m, bool& have) {
             // The window's median, percentile and minimum exist once it has a rated run; runs
             // alone are not enough, as they may all be unrated or misbooked.
             have = m.stats.rated;
             return m.stats.median * 1e3;
           });
  w.metric("flopsmon_window_rating_p5_flops_per_second", "gauge",
           "5th percentile of the rating over the window.", [](const MetricSet& m, bool& have) {
             have = m.stats.rated;
             return m.stats.p5 * 1e3;
           });
  w.metric("flopsmon_window_rating_min_flops_per_second", "gauge", "Lowest rating over the window.",
           [](const MetricSet& m, bool& have) {
             have = m.stats.rated;
             return m.stats.min * 1e3;
           });
  // Written by hand, since metric() gives one line per input and a histogram needs its buckets,
  // sum and count. The head still comes once, ahead of the loop over the inputs.
  w.head("flopsmon_run_rating_flops_per_second", "histogram", "Ratings of all rated runs read.");
  for (const MetricSet& m : w.sets) {
    const RatingHistogram& h = m.totals.ratings;
    const std::string prefix = m.labels.empty() ? "" : m.labels + ",";
    // The counts are per bucket, but the format wants how many runs lie at or below each bound:
    // counts of 2, 0 and 3 are written as 2, 2 and 5.
    long cumulative = 0;
    // Runs one past the bounds: the last count is of the runs above the highest bound and is
    // written as +Inf. So counts needs one entry more than kBounds, and kBounds must not be read
    // at kBuckets.
    for (int k = 0; k <= RatingHistogram::kBuckets; k++) {
      cumulative += h.counts[k];
      const std::string le =
          k < RatingHistogram::kBuckets ? number(RatingHistogram::kBounds[k] * 1e3) : "+Inf";
      w.out += "flopsmon_run_rating_flops_per_second_bucket{" + prefix + "le=\"" + le + "\"} " +
               std::to_string(cumulative) + "\n";
    }
    // The sum takes the same factor as the bounds, so that sum over count is a mean in the
    // metric's own unit.
    w.out += "flopsmon_run_rating_flops_per_second_sum" + braces(m.labels) + " " +
             number(static_cast<double>(h.sum) * 1e3) + "\n";
    w.out += "flopsmon_run_rating_flops_per_second_count" + braces(m.labels) + " " +
             std::to_string(h.count) + "\n";
  }
}

// The runs by kind, the rejected lines and, for a file followed by name, its rotations.
void count_metrics(Metrics& w) {
  // The gauge comes from the window and may fall as runs leave it. The counters below come from
  // the totals of the whole stream, because a reader takes a falling counter for a restart from
  // zero.
  w.metric("flopsmon_window_runs", "gauge", "Runs within the window.",
           [](const MetricSet& m, bool&) { return static_cast<double>(m.stats.runs); });
  w.metric("flopsmon_runs_total", "counter", "Runs read.",
           [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.runs); });
  w.metric("flopsmon_unrated_runs_total", "counter",
           "Runs whose rate could not be expressed (rating -2147483648).",
           [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.unrated); });
  w.metric("flopsmon_misbooked_runs_total", "counter",
           "Runs whose CPU time was booked mostly as system time (user time below 3/4 of the CPU "
           "clock), so their rating is not the speed; kept out of every rating figure.",
           [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.misbooked); });
  w.metric("flopsmon_rejected_lines_total", "counter", "Lines that did not parse.",
           [](const MetricSet& m, bool&) { return static_cast<double>(m.totals.rejected); });
  // Only a file followed by name has these.
  bool followed = false;
  // One followed input is enough to write the two metrics; the others are then left out line by
  // line through have. With none followed, returning here avoids heads that have no samples under
  // them.
  for (const MetricSet& m : w.sets) followed = followed || m.totals.followed_file;
  if (!followed) return;
  w.metric("flopsmon_follow_rotations_total", "counter",
           "Times the followed name was found to hold another file (a rotation).",
           [](const MetricSet& m, bool& have) {
             have = m.totals.followed_file;
             return static_cast<double>(m.totals.rotations);
           });
  w.metric("flopsmon_follow_truncations_total", "counter",
           "Times the followed file was found cut below what had been read (copytruncate, or by "
           "hand); what it held then was read from its start, or from its copy NAME.1.",
           [](const MetricSet& m, bool& have) {
             have = m.totals.followed_file;
             return static_cast<double>(m.totals.truncations);
           });
}

void share_metrics(Metrics& w) {
  w.metric("flopsmon_cpu_share_ratio", "gauge",
           "CPU clock time over wall-clock time over the last 300 s of stamps (within the "
           "window); below 1 the process waited.",
           [](const MetricSet& m, bool& have) {
             // A negative share stands for none, while 0 is a real figure and is written.
             have = m.stats.recent_cpu_share >= 0;
             return m.stats.recent_cpu_share;
           });
  w.metric("flopsmon_window_cpu_share_ratio", "gauge",
           "CPU clock time over wall-clock time within the window.",
           [](const MetricSet& m, bool& have) {
             have = m.stats.cpu_share >= 0;
             return m.stats.cpu_share;
           });
}

void process_metrics(Metrics& w) {
  w.metric("flopsmon_window_restarts", "gauge", "Process restarts seen within the window.",
           [](const MetricSet& m, bool&) { return static_cast<double>(m.stats.restarts); });
  w.metric("flopsmon_run_user_seconds", "gauge", "Mean user CPU time of a run within the window.",
           [](const MetricSet& m, bool& have) {
             // The mean time needs a run but not a rated one, so it is given even where the
             // ratings are missing.
             have = m.stats.runs > 0;
             return m.stats.user;
           });
  w.metric("flopsmon_last_run_timestamp_seconds", "gauge",
           "Wall-clock stamp of the newest run, seconds since the epoch.",
           [](const MetricSet& m, bool& have) {
             have = m.stats.runs > 0;
             return static_cast<double>(m.stats.last_stamp);
           });
}

// One metric of a kind, as its entry says; an input's figures before its first rated run
// (for a kind of the rating) are left out.
void kind_metric(Metrics& w, const KindShow& k, const MetricShow& metric) {
  // Guards on() below: for a kind that needs ratings, an input without a rated run is not searched
  // for an event.
  auto found = [&](const MetricSet& m) { return !k.needs_rating || m.stats.rated; };
  // The figure of the event that is on, none while there is none.
  auto on = [&](const MetricSet& m) -> const double* {
    // Null comes back in three cases: the input has no figures for this kind yet, no event is on,
    // or the event lacks this figure. The callers treat them alike and write nothing.
    const Event* e = found(m) ? ongoing(m.stats, k.kind) : nullptr;
    return e != nullptr ? e->find(metric.figure) : nullptr;
  };
  // The case decides which member of the entry is used: figure for kOngoing and kCause, input for
  // kInput, total for kTotal. An entry must fill the one that its from asks for.
  switch (metric.from) {
    case MetricFrom::kActive:
      w.metric(metric.name, "gauge", metric.help, [&](const MetricSet& m, bool& have) {
        // An input that has been examined gets an explicit 0 while no event is on, so the series
        // persists and can be told from an input with no data.
        have = k.needs_rating ? m.stats.rated : m.stats.runs > 0;
        return ongoing(m.stats, k.kind) != nullptr ? 1.0 : 0.0;
      });
      return;
    case MetricFrom::kInput:
      w.metric(metric.name, "gauge", metric.help, [&](const MetricSet& m, bool& have) {
        have = k.needs_rating ? m.stats.rated : m.stats.runs > 0;
        return metric.input(m.stats);
      });
      return;
    case MetricFrom::kOngoing:
      w.metric(metric.name, "gauge", metric.help, [&](const MetricSet& m, bool& have) {
        const double* v = on(m);
        // A negative figure counts as none, so the series disappears, as it does when the event
        // ends.
        have = v != nullptr && *v >= 0;
        return have ? *v : 0;
      });
      return;
    case MetricFrom::kCause:
      w.head(metric.name, "gauge", metric.help);
      // One series per known cause, with 1 for the one that holds and 0 for the rest: a starved
      // event gives core 0, starved 1, kernel 0. The cause is kept among the event's figures as a
      // double, hence the casts. A new cause must be added to the list below, or its events would
      // show three zeros.
      for (const MetricSet& m : w.sets) {
        const double* v = on(m);
        if (v == nullptr || static_cast<Cause>(*v) == Cause::kUnknown) continue;
        for (Cause c : {Cause::kCore, Cause::kStarved, Cause::kKernel})
          w.out += std::string(metric.name) + "{" + (m.labels.empty() ? "" : m.labels + ",") +
                   label("cause", cause_name(c)) + "} " +
                   (c == static_cast<Cause>(*v) ? "1" : "0") + "\n";
      }
      return;
    case MetricFrom::kTotal:
      w.metric(metric.name, "counter", metric.help, [&](const MetricSet& m, bool&) {
        // Leaves have alone, so the counter is written from 0 on, even before the first event.
        return static_cast<double>(metric.total(m.totals));
      });
      return;
  }
}

// The metrics of the kinds found on one panel's series.
void kind_metrics(Metrics& w, Panel panel) {
  // The table's order is the order of output. prometheus_text calls this for kShare and kRating; a
  // kind with another panel would not be written.
  for (const KindShow& k : event_kinds())
    if (k.panel == panel)
      for (const MetricShow& metric : k.metrics) kind_metric(w, k, metric);
}

}  // namespace

// The order of the calls is the order of the document. Each metric name must be written by one of
// them alone, so that its samples stay in one group.
std::string prometheus_text(const std::vector<MetricSet>& sets, const BuildInfo& build) {
  Metrics w{sets, {}};
  build_metrics(w, build);
  rating_metrics(w);
  count_metrics(w);
  share_metrics(w);
  kind_metrics(w, Panel::kShare);
  process_metrics(w);
  kind_metrics(w, Panel::kRating);
  return w.out;
}

namespace {

// The metrics of every input read, or of the --follow window each time they are due, as the
// document of their file.
class PrometheusExporter : public Exporter {
 public:
  PrometheusExporter(std::string path, std::string labels, bool several, std::string version,
                     std::string kernel, std::string cpu)
      : path_(std::move(path)), labels_(std::move(labels)), several_(several) {
    // The labels parameter has been moved from by now, so the member is read. It is copied rather
    // than moved, as figures() needs it again for each input.
    build_ = {std::move(version), std::move(kernel), labels_, std::move(cpu)};
  }
  void figures(const InputFigures& in) override {
    std::string l = labels_;
    // Appends in place, with a comma first if there are common labels: host="a" and input b give
    // host="a",input="b". With several inputs, samples without this label would have the same name
    // and labels and collide.
    if (several_) (l.empty() ? l : l += ',') += label("input", in.name);
    // The set holds its figures by value, so finish() does not depend on the caller's object.
    sets_.push_back({l, in.stats, in.totals});
  }
  Document finish() override {
    Document d{path_, prometheus_text(sets_, build_)};
    // The same exporter serves each time the metrics are due. Sets left here would appear again
    // beside the new ones, as duplicate series.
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
