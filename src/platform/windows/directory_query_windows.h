// The one call through which the Windows folder listing reads a folder's
// entries in blocks, with each file's id, size and times:
// GetFileInformationByHandleEx with a directory class on the folder's handle.
// The listing asks for FileIdExtdDirectoryInfo (128-bit ids, Windows 8 and
// later on file systems that have it) and, when the system refuses that class,
// for FileIdBothDirectoryInfo. Tests put another call in its place to make a
// class fail as a system without it does, or answer as one with it does.
#pragma once

#include <windows.h>

namespace quorbin::platform {

using DirectoryQuery = BOOL(WINAPI*)(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID buffer,
                                     DWORD size);

// The directory classes by number: the headers name the extended ones only for
// Windows 8 and later.
inline constexpr auto kIdBothDirectoryInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(10);
inline constexpr auto kIdBothDirectoryRestartInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(11);
inline constexpr auto kIdExtdDirectoryInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(19);

// One entry of FileIdExtdDirectoryInfo (FILE_ID_EXTD_DIR_INFO).
struct IdExtdDirectoryRecord {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  ULONG ReparsePointTag;
  BYTE FileId[16];
  WCHAR FileName[1];
};

// Makes `query` the call the listing uses; returns the one it replaces.
DirectoryQuery ReplaceDirectoryQuery(DirectoryQuery query);

}  // namespace quorbin::platform
