/*
 * Renders metric sets as Prometheus text and replaces a file's contents by way of a rename. The
 * outer order is by metric and the inner one by set, so a metric's series stand together under a
 * single HELP and TYPE pair. A set's labels go in as they are, so their values must have been
 * through label first. write_atomically knows nothing of the format and takes any text.
 */
#include "prometheus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace report {

// Goes over the value once, so a backslash added here is not escaped again: a"b becomes a\"b. The
// name is copied unescaped.
std::string label(const std::string& name, const std::string& value) {
  std::string v;
  for (char c : value) {
    if (c == '\\')
      v += "\\\\";
    else if (c == '"')
      v += "\\\"";
    else if (c == '\n')
      v += "\\n";
    else
      v += c;
  }
  return name + "=\"" + v + "\"";
}

std::string prometheus_text(const std::vector<MetricSet>& sets) {
  std::string out;
  auto metric = [&](const char* name, const char* type, const char* help, auto value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    for (const MetricSet& m : sets) {
      char num[64];
      const double v = value(m);
      if (v != v) continue;  // no value to give: leave the series out
      // Fifteen significant digits print whole counts and stamps below 10^15 in full, with no
      // exponent: 1700000000 stays 1700000000.
      std::snprintf(num, sizeof num, "%.15g", v);
      out += std::string(name) + "{" + m.labels + "} " + num + "\n";
    }
  };
  // NaN, the one value unequal to itself, which the test in metric relies on.
  const double none = 0.0 / 0.0;
  // Depends on have_last and not on the window, so it can appear while the median is left out for
  // want of runs.
  metric("flopsmon_rating_last_kflops", "gauge", "Rating of the newest run.",
         [&](const MetricSet& m) { return m.have_last ? m.last_rating : none; });
  metric("flopsmon_rating_median_kflops", "gauge", "Median rating over the window.",
         [&](const MetricSet& m) { return m.stats.runs > 0 ? m.stats.median : none; });
  metric("flopsmon_rating_p5_kflops", "gauge", "5th percentile of the rating over the window.",
         [&](const MetricSet& m) { return m.stats.runs > 0 ? m.stats.p5 : none; });
  metric("flopsmon_rating_min_kflops", "gauge", "Lowest rating over the window.",
         [&](const MetricSet& m) { return m.stats.runs > 0 ? m.stats.min : none; });
  metric("flopsmon_window_runs", "gauge", "Runs within the window.",
         [&](const MetricSet& m) { return static_cast<double>(m.stats.runs); });
  metric("flopsmon_runs_total", "counter", "Runs read.",
         [&](const MetricSet& m) { return static_cast<double>(m.runs_total); });
  metric("flopsmon_rejected_lines_total", "counter", "Lines that did not parse.",
         [&](const MetricSet& m) { return static_cast<double>(m.rejected_total); });
  metric("flopsmon_cpu_share_ratio", "gauge",
         "CPU clock time over wall-clock time within the window; below 1 the process waited.",
         [&](const MetricSet& m) { return m.stats.cpu_share >= 0 ? m.stats.cpu_share : none; });
  metric("flopsmon_dips", "gauge", "Dips within the window.",
         [&](const MetricSet& m) { return static_cast<double>(m.stats.dips.size()); });
  metric("flopsmon_restarts", "gauge", "Process restarts seen within the window.",
         [&](const MetricSet& m) { return static_cast<double>(m.stats.restarts); });
  metric("flopsmon_user_seconds_per_run", "gauge", "Mean user CPU time of a run.",
         [&](const MetricSet& m) { return m.stats.runs > 0 ? m.stats.user : none; });
  metric("flopsmon_last_stamp_seconds", "gauge", "Wall-clock stamp of the newest run.",
         [&](const MetricSet& m) { return m.stats.runs > 0 ? m.stats.last_stamp : none; });
  return out;
}

// The temporary file goes in path's own folder because rename cannot cross file systems: for
// out/a.prom it is out/.a.prom.XXXXXX, with mkstemp filling in the X's.
bool write_atomically(const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A leading dot keeps the textfile collector from reading the file while it is written.
  std::string tmp = dir + "/." + base + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone; a reader running as another user needs the wider
  // mode.
  fchmod(fd, 0644);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink may overwrite errno, which the caller is promised.
      const int e = errno;
      close(fd);
      unlink(tmp.c_str());
      errno = e;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // close can report a late write error; rename is then not run, and path keeps its old contents.
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    unlink(tmp.c_str());
    errno = e;
    return false;
  }
  return true;
}

}  // namespace report
