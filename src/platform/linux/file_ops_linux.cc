/*
 * Linux versions of the file operations in file_ops.h, each a short sequence of POSIX calls that
 * reports failure by returning false instead of throwing.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.h"

namespace quorbin::platform {

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS mean the flag or the call is unsupported here; any other error, EEXIST
  // included, ends the rename.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails when the target exists.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  return unlink(from.c_str()) == 0;
}

bool ReplaceFileWith(const std::filesystem::path& target, std::string_view bytes) noexcept {
  std::filesystem::path staged = target;
  staged += ".new";
  const int fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = true;
  // A partial write resumes at `done`, EINTR retries the same write, and any other negative or
  // zero result stops the loop.
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    written = put > 0;
    if (written) done += static_cast<std::size_t>(put);
  }
  // The data is flushed before the rename, so the name never points at unwritten bytes; close
  // still runs when writing failed.
  written = written && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || rename(staged.c_str(), target.c_str()) != 0) {
    unlink(staged.c_str());
    return false;
  }
  // The rename itself reaches the disk with its folder.
  const int folder = open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

// Creating an entry needs both write and search permission on the folder.
bool IsWritableFolder(const std::filesystem::path& folder) noexcept {
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quorbin::platform
