// The batch path: every input read whole (a rotated log's files one after another), then the
// figures of all of them to the exporters.
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "drivers.hpp"
#include "events.hpp"
#include "reading.hpp"
#include "rotated.hpp"

namespace report {

int run_batch(const std::vector<std::string>& inputs, Exporters& exporters,
              const SlowdownRule& rule, const StarvationRule& starving) {
  const Grouping grouping = group_inputs(inputs);
  for (const std::string& note : grouping.notes) complain(note);
  int status = 0;
  bool output_ok = true;
  for (const auto& e : exporters) output_ok = emit(e->head()) && output_ok;
  // The summaries stay until the end: the plot draws their runs.
  std::vector<std::unique_ptr<Summary>> summaries;
  std::vector<InputFigures> read;
  auto reader = std::make_unique<LineReader>(STDIN_FILENO);
  for (const InputGroup& group : grouping.inputs) {
    auto sum = std::make_unique<Summary>();
    Input in{group.name, group.name};
    // A file of a rotated log that cannot be read is named and passed over; the input stays
    // unless none of its files gave a line or read to its end.
    bool whole = false;
    for (const std::string& file : group.files) {
      const int fd = file == "-" ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        complain("cannot open " + file + ": " + std::strerror(errno));
        status = 2;
        continue;
      }
      reader->reset(fd);
      in.name = file;
      in.offset += in.line;
      in.line = 0;
      const ReadEnd end = read_input(
          *reader, in, exporters,
          [&](const Record& rec, long line) {
            sum->add(rec, line);
            return true;
          },
          emit, [](int&) { return true; });
      if (fd != STDIN_FILENO) close(fd);
      if (end == ReadEnd::kOutputError) output_ok = false;
      if (!output_ok) break;
      // What was read before an error (a compressed file cut short) stays in the figures.
      if (end == ReadEnd::kReadError)
        status = 2;
      else
        whole = true;
    }
    in.name = group.name;
    report_unshown(in);
    if (!output_ok) break;
    if (!whole && in.totals.runs + in.totals.rejected == 0) continue;
    sum->reject(in.totals.rejected);
    InputFigures f{group.name, sum.get(), sum->finish(), in.totals};
    f.stats.files = static_cast<long>(group.files.size());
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
    if (!deliver(e->finish(), output_ok)) status = 2;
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
