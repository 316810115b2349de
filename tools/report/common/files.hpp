// Output files written whole or not at all, and the temporary files that serve that removed
// whatever ends the process.
#pragma once

#include <sys/stat.h>

#include <string>

namespace report {

// Whether an entry of a folder (a link, or a file) may be followed or read by this process: in
// a sticky folder everyone may write to (/tmp), only when its owner is the caller or the
// folder's owner, as the kernel's protected_symlinks and protected_regular have it; anyone
// else could have put it there for a process of another user to read or write through.
bool may_follow(const struct stat& entry, const struct stat& dir);

// Writes text to a temporary file beside path, then renames it over path, so a reader sees the
// old file or the new one, never half of one. path must be absent or a regular file; a
// symbolic link is followed to a regular file (or a missing one in an existing folder) and that
// is replaced, so the link stays. A link to a link is refused, and so is a link in a sticky
// folder everyone may write to unless its owner is the caller or the folder's owner. Anything
// else is refused and left as it is. A new file gets 0666 less the umask; a replaced one keeps
// its mode, and its owner and group where the caller may set them. The data is synced before
// the rename and the folder after it. On failure returns false with a message in error.
bool write_atomically(const std::string& path, const std::string& text, std::string& error);

// On SIGINT, SIGTERM and SIGHUP, removes the temporary file being written, then ends the
// process by the same signal.
void remove_temporary_on_signals();

}  // namespace report
