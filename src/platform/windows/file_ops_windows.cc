/*
 * Renames without overwriting, replaces a file's contents in one step, and tests whether a folder
 * accepts new files. ReplaceFileWith writes the bytes to a sibling file, flushes and closes it,
 * then moves it over the target, so the target holds either its old contents or all of the new
 * ones; on any failure the staged copy is deleted.
 */
#include <windows.h>

#include "platform/file_ops.h"

namespace quorbin::platform {

// Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

bool ReplaceFileWith(const std::filesystem::path& target, std::string_view bytes) noexcept {
  std::filesystem::path staged = target;
  // For "a.xml" the staged file is "a.xml.new"; CREATE_ALWAYS overwrites one left from an earlier
  // call.
  staged += L".new";
  const HANDLE file = CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  // Each WriteFile call gets at most 0x40000000 bytes, since its count is a DWORD; a call that
  // writes 0 bytes ends the loop as a failure instead of spinning.
  for (std::size_t done = 0; written && done < bytes.size();) {
    const std::size_t left = bytes.size() - done;
    DWORD put = 0;
    written = WriteFile(file, bytes.data() + done,
                        left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), &put, nullptr) &&
              put > 0;
    done += put;
  }
  written = written && FlushFileBuffers(file);
  // The handle is closed even after a failed write, and before the move, since it was opened
  // sharing nothing.
  written = CloseHandle(file) && written;
  // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
  if (!written || !MoveFileExW(staged.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(staged.c_str());
    return false;
  }
  return true;
}

// Opening the folder itself for FILE_ADD_FILE makes the system check its access
// list for the current user; nothing is created.
bool IsWritableFolder(const std::filesystem::path& folder) noexcept {
  const HANDLE handle = CreateFileW(folder.c_str(), FILE_ADD_FILE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace quorbin::platform
