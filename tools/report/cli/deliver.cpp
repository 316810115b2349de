// The one place the report writes its outputs: standard output, and each named file through
// the atomic writer.
#include "deliver.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files.hpp"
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

bool deliver(const Document& doc, bool& shown) {
  if (doc.file.empty()) {
    shown = shown && emit(doc.text);
    return true;
  }
  std::string error;
  if (write_atomically(doc.file, doc.text, error)) return true;
  complain(error);
  return false;
}

}  // namespace report
