// Links the harness object with a rating run that returns a chosen rating once and then ends
// the process, for tests of several writers on one file. WRITER_RATING is the rating,
// WRITER_DELAY_MS delays the flush that writes the line, WRITER_AFTER_MS the return from it (the
// moment between a failed write and its cut), WRITER_FSIZE sets a file size limit in bytes.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kflops.hpp"

namespace {

long env(const char* name, long otherwise) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atol(v) : otherwise;
}

long delay_ms, after_ms;
int runs;

void pause_ms(long ms) {
  const timespec ts{ms / 1000, ms % 1000 * 1000000};
  nanosleep(&ts, nullptr);
}

__attribute__((constructor)) void setup() {
  delay_ms = env("WRITER_DELAY_MS", 0);
  after_ms = env("WRITER_AFTER_MS", 0);
  const long limit = env("WRITER_FSIZE", -1);
  if (limit >= 0) {
    const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &rl);
  }
}

}  // namespace

extern "C" int __real_fflush(FILE* f);

// The harness has read where its line will begin before it flushes the line: the delay comes
// between the two, so the write meets a file another writer may have grown meanwhile.
extern "C" int __wrap_fflush(FILE* f) {
  if (delay_ms > 0) pause_ms(delay_ms);
  const int result = __real_fflush(f);
  if (after_ms > 0) pause_ms(after_ms);
  return result;
}

int kflops() {
  if (runs++ == 1) _exit(0);
  return static_cast<int>(env("WRITER_RATING", 1));
}
