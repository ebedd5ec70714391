// File operations whose guarantees the standard library does not give.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorbin::platform {

// Renames a file without ever replacing an existing target. Returns false when
// the target exists or the rename fails for any other reason.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Whether the current user may create files in `folder`, asked of the system
// without writing anything.
bool IsWritableFolder(const std::filesystem::path& folder) noexcept;

// Replaces the file `target` with `bytes` so that a kill or a power cut at any
// moment leaves the old file or the new one whole, never a mixture: the bytes go
// to `target` + ".new", which is flushed to the disk and renamed over `target`.
// Returns false when any step fails; the ".new" file is then removed and
// `target` is as it was.
bool ReplaceFileWith(const std::filesystem::path& target, std::string_view bytes) noexcept;

}  // namespace quorbin::platform
