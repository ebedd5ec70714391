#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/scratch_file.h"

namespace quorbin::platform {
namespace {

std::runtime_error SystemError(int number) {
  return std::runtime_error(std::strerror(number));
}

class LinuxScratchFile : public ScratchFile {
 public:
  explicit LinuxScratchFile(int fd) : fd_(fd) {}
  ~LinuxScratchFile() override { close(fd_); }
  LinuxScratchFile(const LinuxScratchFile&) = delete;
  LinuxScratchFile& operator=(const LinuxScratchFile&) = delete;

  void WriteAt(std::uint64_t offset, std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      // A write that makes no progress would repeat for ever: the disk is full.
      if (written <= 0) throw SystemError(written == 0 ? ENOSPC : errno);
      bytes.remove_prefix(static_cast<std::size_t>(written));
      offset += static_cast<std::uint64_t>(written);
    }
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t read = pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (read >= 0) return static_cast<std::size_t>(read);
      if (errno != EINTR) throw SystemError(errno);
    }
  }

 private:
  int fd_;
};

// A file system without O_TMPFILE: a named file, unlinked at once.
int CreateNamedThenUnlinked(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path name =
        folder / (std::string(kScratchFilePrefix) + std::to_string(getpid()) + "_" +
                  std::to_string(counter++) + ".tmp");
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    unlink(name.c_str());
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::unique_ptr<ScratchFile> CreateScratchFile(const std::filesystem::path& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = CreateNamedThenUnlinked(folder);
  }
  if (fd < 0) throw SystemError(errno);
  return std::make_unique<LinuxScratchFile>(fd);
}

// A name is only ever seen between its creation and its unlink: one left over is
// from a process that was killed there. One of a process still running is
// unlinked by that process itself in a moment, so removing it changes nothing.
void SweepScratchFiles(const std::filesystem::path& folder) noexcept {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(kScratchFilePrefix) && name.ends_with(".tmp") &&
        entry->is_regular_file(error)) {
      std::filesystem::remove(entry->path(), error);
    }
  }
}

}  // namespace quorbin::platform
