// Scratch files: temporary files for what the agent keeps only while it works on
// it (a statement's rows beyond their memory budget). No kill leaves one behind:
// on Linux the file is made without a name (O_TMPFILE), or its name is removed at
// once where the file system cannot make it so; on Windows it is deleted when its
// handle closes (FILE_FLAG_DELETE_ON_CLOSE), which the system does for a killed
// process too. What escapes that (a power cut on Windows, a whole Wine session
// killed, a kill between creating and unlinking a name on Linux) keeps a name of
// the form kScratchFilePrefix + "<pid>_<n>.tmp"; SweepScratchFiles removes those
// files, and nothing else.
//
// Failures are raised as std::runtime_error with the system's own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace quorbin::platform {

inline constexpr std::string_view kScratchFilePrefix = "quorbin_rows_";

class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  // Writes all of `bytes` at `offset`.
  virtual void WriteAt(std::uint64_t offset, std::string_view bytes) = 0;
  // Reads up to `size` bytes at `offset`; returns how many, 0 at the end.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
};

// A new, empty scratch file in `folder`, open for reading and writing by this
// process only.
std::unique_ptr<ScratchFile> CreateScratchFile(const std::filesystem::path& folder);

// Removes the scratch files left in `folder` by processes that ended; a file
// still in use is left alone. Never fails.
void SweepScratchFiles(const std::filesystem::path& folder) noexcept;

}  // namespace quorbin::platform
