#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/folder_listing.h"
#include "platform/listing_order.h"
#include "platform/stamp_time.h"
#include "platform/windows/directory_query_windows.h"
#include "platform/windows/system_error_windows.h"
#include "platform/windows/wide_text_windows.h"

namespace quorbin::platform {
namespace {

// File times count 100 ns from 1601; the stamps count nanoseconds from 1970
// (stamp_time.h).
std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// Opens a file or folder, following links, without keeping anyone from reading,
// writing, renaming or deleting it meanwhile.
HANDLE OpenPath(const std::filesystem::path& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

struct OpenInfo {
  FileStamp stamp;
  bool is_folder = false;
};

// FILE_ID_INFO and its class, which the headers declare only for Windows 8 and
// later: the system gives them from Windows 8 (Server 2012) on.
struct FileIdInfo {
  ULONGLONG volume_serial;
  BYTE file_id[16];
};
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

// The volume and the file's number on it: the 128-bit file id where the system
// gives it (ReFS numbers files beyond the 64 bits of the file index, which is not
// unique there), else the volume serial and the 64-bit file index. One volume
// always answers the same way, so a file's key never changes.
void IdentifyFile(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& identity, FileStamp& stamp) {
  FileIdInfo id{};
  if (GetFileInformationByHandleEx(handle, kFileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.file_id, sizeof low);
    std::memcpy(&high, id.file_id + sizeof low, sizeof high);
    stamp.device = id.volume_serial;
    stamp.inode = FileStamp::Id(low, high);
    return;
  }
  stamp.device = identity.dwVolumeSerialNumber;
  stamp.inode = FileStamp::Id((static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) |
                              identity.nFileIndexLow);
}

// A file system that numbers no file (a file id of 0, as some network shares
// give) cannot tell two files of the same size and times apart: its stamps get
// no change time, the mark of a stamp that is never trusted.
void WithoutIdNeverTrusted(FileStamp& stamp) {
  if (stamp.inode == FileStamp::Id()) stamp.changed_ns = 0;
}

// The stamp of an open file: its volume and file id identify it, the change
// time moves with any change of its contents or attributes. FAT and exFAT keep no
// change time (ChangeTime 0): the stamp then has none (changed_ns 0), and a copy
// that kept the times and the size could not be told from the file it replaced.
std::optional<OpenInfo> InfoOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION identity{};
  if (!GetFileInformationByHandle(handle, &identity)) return std::nullopt;
  FILE_BASIC_INFO basic{};
  std::int64_t changed_ns = 0;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart != 0) {
    changed_ns = StampNanosecondsOfTicks(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart));
  }
  OpenInfo info;
  IdentifyFile(handle, identity, info.stamp);
  info.stamp.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(identity.nFileSizeHigh) << 32) | identity.nFileSizeLow);
  info.stamp.modified_ns = StampNanosecondsOfTicks(Ticks(identity.ftLastWriteTime));
  info.stamp.changed_ns = changed_ns;
  WithoutIdNeverTrusted(info.stamp);
  info.is_folder = (identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return info;
}

std::optional<OpenInfo> InfoOfPath(const std::filesystem::path& path) {
  const Handle handle(OpenPath(path, FILE_READ_ATTRIBUTES));
  if (!handle.valid()) return std::nullopt;
  return InfoOf(handle.get());
}

std::optional<FileStamp> FileStampOf(const std::filesystem::path& path) {
  const auto info = InfoOfPath(path);
  if (!info || info->is_folder) return std::nullopt;
  return info->stamp;
}

// A link (symbolic link or junction) is what it leads to; a dangling one is
// neither file nor folder. Its entry describes the link, so the target is opened
// for its type and stamp.
void DescribeTarget(const std::filesystem::path& path, FolderEntry& entry) {
  const auto target = InfoOfPath(path);
  if (!target) return;
  entry.type = target->is_folder ? EntryType::kFolder : EntryType::kFile;
  if (!target->is_folder) entry.stamp = target->stamp;
}

// Every entry of the folder through FindFirstFileExW, each file stamped by
// opening it: for a file system that answers neither directory class. False
// when the folder cannot be read to its end.
bool ReadEntriesOneByOne(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = Utf8FromWide(name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      entry.type = EntryType::kFolder;
    } else {
      DescribeTarget(folder / name, entry);
      if (entry.type == EntryType::kFile && (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)) {
        entry.type = EntryType::kOther;
      }
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

DirectoryQuery directory_query = &GetFileInformationByHandleEx;

// What a directory record says of its entry, whichever class gave it.
struct Record {
  std::wstring_view name;
  DWORD attributes;
  FileStamp::Id id;
  std::int64_t size;
  std::uint64_t write_ticks;
  std::uint64_t change_ticks;
};

// The entry of a record; `device` is the folder's volume, as the file's own
// handle names it (IdentifyFile), and the id is as wide as the class gives it:
// a file's key from the listing equals the key its handle gives.
FolderEntry EntryOf(const Record& record, std::uint64_t device,
                    const std::filesystem::path& folder) {
  FolderEntry entry;
  entry.name = Utf8FromWide(record.name);
  if (record.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    DescribeTarget(folder / record.name, entry);
  } else if (record.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.type = EntryType::kFolder;
  } else {
    entry.type = record.attributes & FILE_ATTRIBUTE_DEVICE ? EntryType::kOther : EntryType::kFile;
    // A volume without change times (FAT, exFAT) lists 0: such a stamp is never
    // trusted, as when the file's handle gives it.
    entry.stamp =
        FileStamp{device, record.id, record.size, StampNanosecondsOfTicks(record.write_ticks),
                  record.change_ticks ? StampNanosecondsOfTicks(record.change_ticks) : 0};
    WithoutIdNeverTrusted(*entry.stamp);
  }
  return entry;
}

// The record at `at` in a block of the class asked for (`extended`: 128-bit
// ids), and the offset of the next one (0 after the last).
Record RecordAt(const BYTE* at, bool extended, DWORD& next) {
  if (extended) {
    const auto* raw = reinterpret_cast<const IdExtdDirectoryRecord*>(at);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, raw->FileId, sizeof low);
    std::memcpy(&high, raw->FileId + sizeof low, sizeof high);
    next = raw->NextEntryOffset;
    return Record{std::wstring_view(raw->FileName, raw->FileNameLength / sizeof(WCHAR)),
                  raw->FileAttributes,
                  FileStamp::Id(low, high),
                  raw->EndOfFile.QuadPart,
                  static_cast<std::uint64_t>(raw->LastWriteTime.QuadPart),
                  static_cast<std::uint64_t>(raw->ChangeTime.QuadPart)};
  }
  const auto* raw = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
  next = raw->NextEntryOffset;
  return Record{std::wstring_view(raw->FileName, raw->FileNameLength / sizeof(WCHAR)),
                raw->FileAttributes,
                FileStamp::Id(static_cast<std::uint64_t>(raw->FileId.QuadPart)),
                raw->EndOfFile.QuadPart,
                static_cast<std::uint64_t>(raw->LastWriteTime.QuadPart),
                static_cast<std::uint64_t>(raw->ChangeTime.QuadPart)};
}

// Every entry of the open folder with its stamp, in blocks of records: the
// 128-bit ids of FileIdExtdDirectoryInfo where the system has the class, else
// the 64-bit ids of FileIdBothDirectoryInfo, asked from the start again. Nothing
// when neither class answers (the folder is then listed one file at a time);
// false inside the optional when the listing broke off.
std::optional<bool> ReadEntriesInBlocks(HANDLE handle, std::uint64_t device,
                                        const std::filesystem::path& folder,
                                        std::vector<FolderEntry>& entries) {
  std::vector<LONGLONG> buffer(8192);  // 64 KiB, aligned for the records
  const auto size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  bool extended = true;
  bool started = false;
  while (true) {
    const FILE_INFO_BY_HANDLE_CLASS kind = extended  ? kIdExtdDirectoryInfo
                                           : started ? kIdBothDirectoryInfo
                                                     : kIdBothDirectoryRestartInfo;
    if (!directory_query(handle, kind, buffer.data(), size)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return true;
      if (started) return false;
      if (!extended) return std::nullopt;
      // No 128-bit ids here (an older system, a file system or share without
      // them): the 64-bit ones, listed from the start.
      extended = false;
      entries.clear();
      continue;
    }
    started = true;
    for (const auto* at = reinterpret_cast<const BYTE*>(buffer.data());;) {
      DWORD next = 0;
      const Record record = RecordAt(at, extended, next);
      if (record.name != L"." && record.name != L"..") {
        entries.push_back(EntryOf(record, device, folder));
      }
      if (next == 0) break;
      at += next;
    }
  }
}

std::int64_t NowNanoseconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return StampNanosecondsOfTicks(Ticks(now));
}

}  // namespace

DirectoryQuery ReplaceDirectoryQuery(DirectoryQuery query) {
  return std::exchange(directory_query, query);
}

OpenFolder::OpenFolder(const std::filesystem::path& folder) {
  Handle handle(OpenPath(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE));
  if (!handle.valid()) return;
  const auto own = InfoOf(handle.get());
  if (!own || !own->is_folder) return;
  std::optional<bool> listed =
      ReadEntriesInBlocks(handle.get(), own->stamp.device, folder, entries_);
  if (!listed) {
    entries_.clear();
    listed = ReadEntriesOneByOne(folder, entries_);
  }
  if (!*listed) {
    entries_.clear();
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle.release());
  path_ = folder;
  stamp_ = own->stamp;
  SortAsListed(entries_);
}

OpenFolder::~OpenFolder() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<FileStamp> OpenFolder::StampOfFile(std::string_view name) const {
  return FileStampOf(path_ / WideFromUtf8(name));
}

bool OpenFolder::ReadFile(std::string_view name, FileContents& contents, std::string* error,
                          std::size_t max_bytes) const {
  const auto fail = [&](DWORD number) {
    if (error) *error = SystemErrorText(number);
    contents.bytes.clear();
    return false;
  };
  const std::int64_t now = NowNanoseconds();
  const Handle file(CreateFileW((path_ / WideFromUtf8(name)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return fail(GetLastError());
  const auto info = InfoOf(file.get());
  if (!info) return fail(GetLastError());
  if (info->is_folder) return fail(ERROR_DIRECTORY);
  // Only disk files are read: a device name (nul.xml, con.xml) is never waited for.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(ERROR_BAD_FILE_TYPE);
  if (info->stamp.size < 0 || static_cast<std::uint64_t>(info->stamp.size) > max_bytes) {
    return fail(ERROR_FILE_TOO_LARGE);
  }
  contents.stamp = info->stamp;
  contents.opened_ns = now;
  // One byte more than the file holds, so that the end shows without growing.
  contents.bytes.resize(info->stamp.size > 0 ? static_cast<std::size_t>(info->stamp.size) + 1
                                             : 4096);
  std::size_t filled = 0;
  while (true) {
    if (filled == contents.bytes.size()) contents.bytes.resize(filled * 2);
    const std::size_t room = contents.bytes.size() - filled;
    DWORD got = 0;
    if (!::ReadFile(file.get(), contents.bytes.data() + filled,
                    room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room), &got, nullptr)) {
      return fail(GetLastError());
    }
    if (got == 0) break;
    filled += got;
    if (filled > max_bytes) return fail(ERROR_FILE_TOO_LARGE);
  }
  contents.bytes.resize(filled);
  return true;
}

std::optional<FileStamp> StampOfFile(const std::filesystem::path& path) {
  return FileStampOf(path);
}

}  // namespace quorbin::platform
