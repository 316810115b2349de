#include "files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace report {

namespace {

// The temporary file being written, for the signal handler; set only while it exists.
char pending[PATH_MAX + 32];
volatile sig_atomic_t have_pending = 0;

void on_signal(int sig) {
  if (have_pending) unlink(pending);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Where the new file goes: path itself, or the final target of a link.
bool resolve_target(const std::string& path, std::string& target, std::string& error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      target = path;
      return true;
    }
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    target = path;
    return true;
  }
  if (!S_ISLNK(st.st_mode)) {
    error = "will not replace " + path + ": not a regular file";
    return false;
  }
  // Follow the link to the file it names, allowing that file to be missing.
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) != nullptr) {
    if (stat(buf, &st) != 0 || !S_ISREG(st.st_mode)) {
      error = "will not replace " + std::string(buf) + " (linked from " + path +
              "): not a regular file";
      return false;
    }
    target = buf;
    return true;
  }
  const int why = errno;
  const ssize_t n = why == ENOENT ? readlink(path.c_str(), buf, sizeof buf - 1) : -1;
  if (n <= 0) {
    error = "cannot write " + path + ": " + std::strerror(n < 0 && why != ENOENT ? why : errno);
    return false;
  }
  buf[n] = '\0';
  std::string link = buf;
  if (link[0] != '/') {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
  }
  if (lstat(link.c_str(), &st) == 0) {
    error = "will not replace " + link + " (linked from " + path + "): a link to a link";
    return false;
  }
  target = link;
  return true;
}

}  // namespace

bool write_atomically(const std::string& path, const std::string& text, std::string& error) {
  std::string target;
  if (!resolve_target(path, target, error)) return false;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // A leading dot keeps the textfile collector from reading the file while it is written.
  std::string tmp = dir + "/." + base + ".XXXXXX";
  if (tmp.size() >= sizeof pending) {
    error = "cannot write " + path + ": name too long";
    return false;
  }
  std::memcpy(pending, tmp.c_str(), tmp.size() + 1);
  // The signal handler must see the name mkstemp fills in, so it works in the shared buffer.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigprocmask(SIG_BLOCK, &block, &old);
  const int fd = mkostemp(pending, O_CLOEXEC);
  if (fd >= 0) have_pending = 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  auto fail = [&](int e) {
    sigprocmask(SIG_BLOCK, &block, &old);
    if (have_pending) unlink(pending);
    have_pending = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    error = "cannot write " + path + ": " + std::strerror(e);
    return false;
  };
  if (fd < 0) return fail(errno);
  fchmod(fd, 0644);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : ENOSPC;
      close(fd);
      return fail(e);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return fail(errno);
  sigprocmask(SIG_BLOCK, &block, &old);
  const bool renamed = rename(pending, target.c_str()) == 0;
  const int e = errno;
  if (renamed) have_pending = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return renamed || fail(e);
}

void remove_temporary_on_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace report
