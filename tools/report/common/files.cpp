// Writing an output file whole: a temporary file beside it, renamed over it, never half a file.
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

// Where the new file goes: path itself, or what a link there names. The link is read where it
// lies, never followed by name: the folder is opened once and the link examined and read
// through it. Its target must be a regular file or missing; a link to a link is refused, so
// every further step of the way is the kernel's, under its own rule.
bool resolve_target(const std::string& path, std::string& target, std::string& error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const int dfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st, dst;
  char buf[PATH_MAX];
  ssize_t n = -1;
  int why = 0;
  bool link = false;
  if (fstatat(dfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    why = errno;
  } else if (S_ISLNK(st.st_mode)) {
    link = true;
    if (fstat(dfd, &dst) != 0)
      why = errno;
    else if (may_follow(st, dst) && (n = readlinkat(dfd, base.c_str(), buf, sizeof buf - 1)) < 0)
      why = errno;
  }
  close(dfd);
  if (why == ENOENT && !link) {
    target = path;
    return true;
  }
  if (why != 0) {
    error = "cannot write " + path + ": " + std::strerror(why);
    return false;
  }
  if (!link) {
    if (!S_ISREG(st.st_mode)) {
      error = "will not replace " + path + ": not a regular file";
      return false;
    }
    target = path;
    return true;
  }
  if (n < 0) {
    error = "will not follow " + path +
            ": a link in a shared sticky folder, owned by neither you nor the folder's owner";
    return false;
  }
  if (n == 0 || n >= static_cast<ssize_t>(sizeof buf - 1)) {
    error = "cannot write " + path + ": " + std::strerror(ENAMETOOLONG);
    return false;
  }
  buf[n] = '\0';
  std::string named = buf;
  if (named[0] != '/' && slash != std::string::npos) named = path.substr(0, slash + 1) + named;
  if (lstat(named.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      error = "will not replace " + named + " (linked from " + path + "): a link to a link";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "will not replace " + named + " (linked from " + path + "): not a regular file";
      return false;
    }
  } else if (errno != ENOENT) {
    error = "cannot write " + named + " (linked from " + path + "): " + std::strerror(errno);
    return false;
  }
  target = named;
  return true;
}

// The mode a new file gets as any tool's would, 0666 less the umask; a file that is replaced
// keeps its mode and, where the caller may give it them, its owner and group. The set-id bits
// are kept only with the owner and group they were set for.
bool take_mode(int fd, const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0;
  }
  // Not the caller's to give (the file is another user's), the new file stays the caller's:
  // still with the old group if the caller is in it.
  const bool kept = fchown(fd, st.st_uid, st.st_gid) == 0;
  [[maybe_unused]] const int regrouped = kept ? 0 : fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  return fchmod(fd, st.st_mode & (kept ? 07777 : 0777)) == 0;
}

bool sync_folder(const std::string& dir, const std::string& path, std::string& error) {
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A filesystem that cannot sync a folder (EINVAL) has nothing more to make lasting.
  if (dfd >= 0 && (fsync(dfd) == 0 || errno == EINVAL)) {
    close(dfd);
    return true;
  }
  error = "cannot sync the folder of " + path + ": " + std::strerror(errno);
  if (dfd >= 0) close(dfd);
  return false;
}

}  // namespace

// The kernel follows a link in a sticky folder that everyone may write to (/tmp) only when the
// link's owner is the follower or the folder's owner (protected_symlinks); otherwise another
// user could point a root run at any file. This tool follows the link itself, so it keeps the
// same rule.
bool may_follow(const struct stat& link, const struct stat& dir) {
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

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
  if (!take_mode(fd, target)) {
    const int e = errno;
    close(fd);
    return fail(e);
  }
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
  // The data reaches the disk before the name does, so after a crash the name holds the old
  // text or the new, never an empty file; the folder's sync makes the rename itself last.
  if (fsync(fd) != 0) {
    const int e = errno;
    close(fd);
    return fail(e);
  }
  if (close(fd) != 0) return fail(errno);
  sigprocmask(SIG_BLOCK, &block, &old);
  const bool renamed = rename(pending, target.c_str()) == 0;
  const int e = errno;
  if (renamed) have_pending = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!renamed) return fail(e);
  return sync_folder(dir, path, error);
}

void remove_temporary_on_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace report
