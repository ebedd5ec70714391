#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/scratch_file.h"
#include "platform/windows/system_error_windows.h"

namespace quorbin::platform {
namespace {

std::runtime_error SystemError(DWORD number) {
  return std::runtime_error(SystemErrorText(number));
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

constexpr std::size_t kLargestCall = 1u << 30;

class WindowsScratchFile : public ScratchFile {
 public:
  explicit WindowsScratchFile(HANDLE handle) : handle_(handle) {}
  ~WindowsScratchFile() override { CloseHandle(handle_); }
  WindowsScratchFile(const WindowsScratchFile&) = delete;
  WindowsScratchFile& operator=(const WindowsScratchFile&) = delete;

  // Every call names its offset, so reads and writes never depend on where the
  // handle's own position was left.
  void WriteAt(std::uint64_t offset, std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD size = static_cast<DWORD>(std::min(bytes.size(), kLargestCall));
      OVERLAPPED at = At(offset);
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), size, &written, &at)) {
        throw SystemError(GetLastError());
      }
      if (written == 0) throw SystemError(ERROR_DISK_FULL);
      bytes.remove_prefix(written);
      offset += written;
    }
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(std::min(size, kLargestCall)), &read, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) return 0;
      throw SystemError(error);
    }
    return read;
  }

 private:
  HANDLE handle_;
};

}  // namespace

// Deleted when its last handle closes, which the system does for a process that
// is killed as well; FILE_ATTRIBUTE_TEMPORARY keeps its pages in the cache where
// memory allows. No other process may open it.
std::unique_ptr<ScratchFile> CreateScratchFile(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path name =
        folder /
        (std::wstring(kScratchFilePrefix.begin(), kScratchFilePrefix.end()) +
         std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(counter++) + L".tmp");
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return std::make_unique<WindowsScratchFile>(handle);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) throw SystemError(error);
  }
  throw SystemError(ERROR_FILE_EXISTS);
}

// A file of a running process cannot be opened for deletion (it shares nothing),
// so only those that no handle holds any more go.
void SweepScratchFiles(const std::filesystem::path& folder) noexcept {
  const std::wstring prefix(kScratchFilePrefix.begin(), kScratchFilePrefix.end());
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder / (prefix + L"*.tmp")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The pattern also matches through short (8.3) names: the long name decides.
    const std::wstring_view name(found.cFileName);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.starts_with(prefix) &&
        name.ends_with(L".tmp")) {
      DeleteFileW((folder / found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace quorbin::platform
