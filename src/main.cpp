// The harness: brackets every rating run with CPU-time readings and writes one flushed line.
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "kflops.hpp"

namespace {

// Every flopsmon writing to one file takes this lock around its write and any cut, so the size
// it reads under the lock is where its own line begins and no other writer's line can come
// after it before the cut. A record lock belongs to the process, so writers that share one open
// file description (started under one redirection) still exclude each other; it is released by
// the kernel however the process ends. Another flopsmon holds it for one write, so a write lock
// in the way is waited for (up to about 5 s, against a writer stopped while it held it); anyone
// who may read the file can hold a read lock on it as long as they like, so against a read lock
// the wait is about 50 ms, and only once: a reader that holds on past it may hold on for
// minutes, and 50 ms before each line would cut the runs to a third of their pace (read by the
// report as a process starved of CPU), so until the lock is had again a read lock in the way
// is tried once. The waits are non-blocking tries counted in sleeps, so no clock is read; past
// them the line goes without the lock.
bool reader_holds = false;

bool lock_output() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const struct timespec pause { 0, 2000000 };
  int reader = reader_holds ? 25 : 0, writer = 0;
  for (;;) {
    if (fcntl(STDOUT_FILENO, F_SETLK, &lock) == 0) {
      reader_holds = false;
      return true;
    }
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
    // A lock released meanwhile was most likely another writer's: waited for as one, so a
    // writer that keeps losing the race still waits rather than giving up the lock.
    struct flock holder = lock;
    const bool asked = fcntl(STDOUT_FILENO, F_GETLK, &holder) == 0;
    if (asked && holder.l_type != F_RDLCK)
      writer++;
    else
      reader++;
    if (reader > 25 || writer > 2500) break;
    nanosleep(&pause, nullptr);
  }
  reader_holds = reader > 25;
  return false;
}

void unlock_output() {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(STDOUT_FILENO, F_SETLK, &lock);
}

bool output_is_file() {
  struct stat st;
  return fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

// Where the next line will begin in standard output, or -1 when it is not a regular file (a
// pipe takes a short line whole or not at all). An appending descriptor writes at the end,
// whatever its offset says. One that does not (flopsmon > log) and finds the file cut below its
// offset (emptied by hand, or by logrotate's copytruncate) goes on at the new end: written at
// the old offset, the line would follow a hole of zeros that no reader takes for lines, and
// be lost with it.
off_t line_start() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0) return -1;
  if ((flags & O_APPEND) != 0) return st.st_size;
  const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  return at > st.st_size ? lseek(STDOUT_FILENO, st.st_size, SEEK_SET) : at;
}

// A flush that failed (a full disk, a file size limit) may have left the first part of the line
// in the file. That fragment is cut off again, so the next line that gets through starts on a
// line boundary instead of being glued to it; the run's line is lost whole. Only a fragment
// shorter than the line, at the very end of the file, is cut, and only under the lock, which
// is taken now if the line went without it. Where the file can be read, the cut goes no further
// back than the last line end in it: a whole line that a writer without the lock appended
// after start stays, and a file that ends on a line end is not cut at all. Where it cannot be
// read, a line written under the lock cuts back to start (no other flopsmon wrote since), one
// written without it cuts nothing.
//
// The file is read through a descriptor of its own, opened at the first torn line and kept: a
// close would drop this process's record locks, and the fewer calls between the failed write
// and the cut, the shorter the moment in which a kill leaves the fragment behind.
void drop_torn_line(off_t start, int length, bool locked) {
  __fpurge(stdout);
  clearerr(stdout);
  if (start < 0) return;
  if (!locked && !lock_output()) return;
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || st.st_size <= start || st.st_size - start >= length) return;
  off_t cut = locked ? start : -1;
  static int in = -1;
  if (in < 0) in = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);
  char tail[256];
  const auto want = static_cast<size_t>(st.st_size - start);
  if (in >= 0 && want <= sizeof tail &&
      pread(in, tail, want, start) == static_cast<ssize_t>(want)) {
    cut = start;
    for (size_t k = 0; k < want; k++)
      if (tail[k] == '\n') cut = start + static_cast<off_t>(k) + 1;
  }
  if (cut >= 0 && cut < st.st_size && ftruncate(STDOUT_FILENO, cut) == 0 &&
      (fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) == 0)
    lseek(STDOUT_FILENO, cut, SEEK_SET);
}

}  // namespace

int main(int, char**) {
  // A file size limit then fails the write with EFBIG, like a full disk, instead of ending the
  // process with a torn line. A disposition, not a handler: nothing runs on the signal.
  signal(SIGXFSZ, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  sigaddset(&stop_signals, SIGQUIT);
  struct timespec clock_before, clock_after;
  struct timeval sys_before, sys_after, user_before, user_after;
  struct rusage usage;
  for (;;) {
    // Only the kflops call lies between the before and after readings.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &clock_before);
    getrusage(RUSAGE_SELF, &usage);
    sys_before = usage.ru_stime;
    user_before = usage.ru_utime;
    const int rating = kflops();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &clock_after);
    getrusage(RUSAGE_SELF, &usage);
    sys_after = usage.ru_stime;
    user_after = usage.ru_utime;
    const auto stamp = static_cast<unsigned>(time(nullptr));

    // The line is formatted whole into the stream's buffer and leaves in the one write of the
    // flush. The lock is taken after the readings, so waiting for it is never measured, and the
    // wait is bounded, so no other process holds back the line or the next run.
    const bool file = output_is_file();
    const bool locked = file && lock_output();
    const off_t start = file ? line_start() : -1;
    int length = printf("%u - ", stamp);
    length += printf("%ld.%ld - ", sys_before.tv_sec, sys_before.tv_usec);
    length += printf("%ld.%ld - ", sys_after.tv_sec, sys_after.tv_usec);
    length += printf("%ld.%ld - ", user_before.tv_sec, user_before.tv_usec);
    length += printf("%ld.%ld - ", user_after.tv_sec, user_after.tv_usec);
    length += printf("%ld.%ld - ", clock_before.tv_sec, clock_before.tv_nsec);
    length += printf("%ld.%ld - ", clock_after.tv_sec, clock_after.tv_nsec);
    length += printf("%i\n", rating);
    // Between a failed write and its cut the file holds a fragment: a stop signal that comes
    // then waits until the cut is made (it is held, not handled, and SIGKILL cannot be).
    sigset_t held;
    if (file) sigprocmask(SIG_BLOCK, &stop_signals, &held);
    if (fflush(stdout) != 0) drop_torn_line(start, length, locked);
    if (file) {
      unlock_output();
      sigprocmask(SIG_SETMASK, &held, nullptr);
    }
  }
}
