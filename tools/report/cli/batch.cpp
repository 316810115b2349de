// The batch path: every input read whole, then the figures of all of them to the exporters.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "drivers.hpp"
#include "events.hpp"
#include "reading.hpp"

namespace report {

bool emit(const std::string& text) {
  return text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool flush_stdout() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  complain(std::string("write error: ") + std::strerror(errno));
  return false;
}

int run_batch(const std::vector<std::string>& inputs, Exporters& exporters,
              const SlowdownRule& rule, const StarvationRule& starving) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const std::string& in : inputs) {
    if (seen.insert(in).second)
      names.push_back(in);
    else
      complain(in + " is named more than once; read once");
  }
  int status = 0;
  bool output_ok = true;
  for (const auto& e : exporters) output_ok = emit(e->head()) && output_ok;
  // The summaries stay until the end: the plot draws their runs.
  std::vector<std::unique_ptr<Summary>> summaries;
  std::vector<InputFigures> read;
  auto reader = std::make_unique<LineReader>(STDIN_FILENO);
  for (const std::string& name : names) {
    const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      complain("cannot open " + name + ": " + std::strerror(errno));
      status = 2;
      continue;
    }
    reader->reset(fd);
    auto sum = std::make_unique<Summary>();
    Input in{name, name};
    const ReadEnd end = read_input(
        *reader, in, exporters,
        [&](const Record& rec, long line) {
          sum->add(rec, line);
          return true;
        },
        emit, [](int&) { return true; });
    if (fd != STDIN_FILENO) close(fd);
    report_unshown(in);
    if (end == ReadEnd::kOutputError) output_ok = false;
    if (!output_ok) break;
    if (end == ReadEnd::kReadError) {
      status = 2;
      // What was read before the error (a compressed file cut short) stays in the figures.
      if (in.totals.runs + in.totals.rejected == 0) continue;
    }
    sum->reject(in.totals.rejected);
    InputFigures f{name, sum.get(), sum->finish(), in.totals};
    find_events(f.stats, *sum, rule, starving);
    f.totals.slowdowns = static_cast<long>(f.stats.slowdowns.events.size());
    summaries.push_back(std::move(sum));
    read.push_back(std::move(f));
  }
  if (!output_ok) {
    complain(std::string("write error: ") + std::strerror(errno));
    return 2;
  }
  // Every input is read: each exporter gets all their figures, then gives its output.
  for (const auto& e : exporters) {
    for (const InputFigures& f : read) e->figures(f);
    std::string text, error;
    if (!e->finish(text, error)) {
      complain(error);
      status = 2;
    }
    output_ok = output_ok && emit(text);
  }
  if (!output_ok || !flush_stdout()) {
    if (!output_ok) complain(std::string("write error: ") + std::strerror(errno));
    return 2;
  }
  if (status != 0) return status;
  for (const InputFigures& f : read)
    if (f.totals.rejected > 0) return 1;
  return 0;
}

}  // namespace report
