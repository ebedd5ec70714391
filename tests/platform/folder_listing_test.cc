// Folders and files whose names are not ASCII: the agent's UTF-8 text reaches the
// file system and comes back unchanged (on Windows a path made from a plain
// std::string would take the bytes in the ANSI code page instead).
#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "platform/listing_order.h"
#include "platform/stamp_time.h"
#include "support/paths.h"
#include "sync/xml_file_list.h"
#include "testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/windows/directory_query_windows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorbin::platform {
namespace {

TEST(FolderListingTest, NamesOutsideAsciiTravelAsUtf8) {
  testing::TempDir dir;
  const std::string name = "nota \xC3\xA9\xE4\xB8\xAD.xml";  // é and an ideogram
  const std::string folder =
      Utf8FromPath(dir.path() / PathFromUtf8("Notas \xC3\xA7\xC3\xA3o \xE2\x82\xAC"));
  const std::string file = Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(name));
  std::filesystem::create_directories(PathFromUtf8(folder));
  testing::WriteBytes(PathFromUtf8(file), "<NFe/>");
#ifdef _WIN32
  // Hidden and system files are listed like any other.
  SetFileAttributesW(PathFromUtf8(file).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
#endif

  // The folder is opened by its converted path, so these names must survive the trip to the file
  // system and back byte for byte.
  const OpenFolder open(PathFromUtf8(folder));
  ASSERT_TRUE(open.is_open());
  ASSERT_EQ(open.entries().size(), 1u);
  EXPECT_EQ(open.entries()[0].name, name);
  EXPECT_EQ(open.entries()[0].type, EntryType::kFile);
  const auto stamp = open.StampOfFile(name);
  ASSERT_TRUE(stamp);
  // Six is the byte count of "<NFe/>".
  EXPECT_EQ(stamp->size, 6);
  // The stamp looked up by full path must equal the one the open folder gives by name.
  EXPECT_EQ(StampOfFile(PathFromUtf8(file)), stamp);
  FileContents contents;
  std::string error;
  ASSERT_TRUE(open.ReadFile(name, contents, &error, 1 << 20)) << error;
  EXPECT_EQ(contents.bytes, "<NFe/>");
  EXPECT_EQ(contents.stamp, *stamp);

  // The folder holds one file, so the walk must yield exactly its full path, spelled as built
  // above.
  const auto files = ListXmlFiles(PathFromUtf8(folder));
  EXPECT_EQ(files, std::vector<std::string>{file});
}

TEST(FolderListingTest, WhatIsNotThereIsNeitherListedNorRead) {
  testing::TempDir dir;
  // An absent folder fails to open; it does not open as an empty one.
  EXPECT_FALSE(OpenFolder(dir / "absent").is_open());
  std::filesystem::create_directories(dir / "sub");
  const OpenFolder open(dir.path());
  ASSERT_TRUE(open.is_open());
  // A subfolder gets no file stamp and cannot be read. A failed read must fill in its error text.
  EXPECT_FALSE(open.StampOfFile("sub")) << "a folder is not a file";
  EXPECT_FALSE(open.StampOfFile("absent.xml"));
  FileContents contents;
  std::string error;
  EXPECT_FALSE(open.ReadFile("absent.xml", contents, &error, 1 << 20));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(open.ReadFile("sub", contents, &error, 1 << 20));
}

// The stamp a listing gives a file, against the one its open handle gives: the
// memory of the search looks files up by the first and keeps them by the second,
// so the two must be equal for an unchanged file (a hard link's too), differ once
// it changed, and a folder has none.
void ExpectListedAsOpened(const std::filesystem::path& dir) {
  const OpenFolder open(dir);
  ASSERT_TRUE(open.is_open());
  std::size_t files = 0;
  for (const FolderEntry& entry : open.entries()) {
    // Only files are counted and checked, since a folder entry carries no stamp.
    if (entry.type == EntryType::kFolder) {
      EXPECT_FALSE(entry.stamp) << entry.name;
      continue;
    }
    ++files;
    ASSERT_TRUE(entry.stamp) << entry.name;
    FileContents contents;
    std::string error;
    // The read gives the stamp taken from the open handle, which is then compared with the
    // listing's.
    ASSERT_TRUE(open.ReadFile(entry.name, contents, &error, 1 << 20)) << error;
    EXPECT_EQ(*entry.stamp, contents.stamp) << entry.name;
    EXPECT_EQ(entry.stamp, open.StampOfFile(entry.name)) << entry.name;
    // The listed size must match the number of bytes actually read.
    EXPECT_EQ(static_cast<std::size_t>(entry.stamp->size), contents.bytes.size()) << entry.name;
  }
  // Callers build folders with exactly three files, one of them a hard link, plus one subfolder.
  EXPECT_EQ(files, 3u);
}

// Makes `from` a second name for the existing file `to`. Each platform's call takes the new name
// and the existing one in the order it needs.
void HardLink(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  ASSERT_TRUE(CreateHardLinkW(from.c_str(), to.c_str(), nullptr));
#else
  ASSERT_EQ(link(to.c_str(), from.c_str()), 0);
#endif
}

TEST(FolderListingTest, TheListingStampsEachFileAsItsOpenHandleDoes) {
  testing::TempDir dir;
  testing::WriteBytes(dir / "a.xml", "<a/>");
  testing::WriteBytes(dir / "b.xml", "<bb/>");
  // c.xml is a hard link to a.xml, so the two share an id. Each must still be stamped the way its
  // own open handle stamps it.
  HardLink(dir / "c.xml", dir / "a.xml");
  std::filesystem::create_directories(dir / "sub");
  ExpectListedAsOpened(dir.path());

  // The test relies on the second listed entry being b.xml, both before and after the rewrite.
  const auto before = *OpenFolder(dir.path()).entries()[1].stamp;
  // Goes from five bytes to six, so the size alone already changes.
  testing::WriteBytes(dir / "b.xml", "<bbb/>");
  ExpectListedAsOpened(dir.path());
  const auto after = *OpenFolder(dir.path()).entries()[1].stamp;
  // The file keeps its identity but its stamp changes, so a changed file cannot pass for an
  // unchanged one.
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_NE(after, before);
}

// The names mix case, non-ASCII bytes, punctuation, digits and an empty name. The expected order
// is a stable sort of the same shuffled input, so SortAsListed must also keep the shuffled order
// of any names that ListedBefore ties.
TEST(FolderListingTest, SortingAFolderKeepsTheListingOrder) {
  std::vector<FolderEntry> entries;
  for (const char* name :
       {"b.xml", "A.XML", "a.xml", "a", "A", "_x", "[x", "Z1", "z0", "\xC3\xA9.xml", "\xC3\x89.xml",
        "35230112345678000190650010000000011-nfe.xml",
        "35230112345678000190650010000000011-NFE.xml", "3523", ""}) {
    entries.push_back({name, EntryType::kFile, std::nullopt});
  }
  // A fixed seed makes the twenty shuffles the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(entries.begin(), entries.end(), random);
    std::vector<FolderEntry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(), ListedBefore);
    SortAsListed(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].name, expected[i].name);
  }
}

// 2400-01-01, beyond the years that nanoseconds since 1970 hold in 64 bits.
constexpr std::int64_t k2400Seconds = 13'569'465'600;
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();

TEST(StampTimeTest, TimesBeyondTheRangeAreHeldAtItsEnds) {
  struct Case {
    std::int64_t seconds, nanoseconds, expected;
  };
  // Seconds and nanoseconds are combined into one count. For example, -1 s plus 999999999 ns gives
  // -1 ns. 9223372036 s plus 854775807 ns is exactly the int64 maximum, so one more nanosecond or
  // any later time is held there. -9223372037 s is already below the minimum.
  const Case cases[] = {
      {0, 0, 0},
      {1, 5, 1'000'000'005},
      {-1, 999'999'999, -1},
      {9'223'372'036, 854'775'807, kLatest},  // the last nanosecond held exactly
      {9'223'372'036, 854'775'808, kLatest},
      {k2400Seconds, 0, kLatest},
      {std::numeric_limits<std::int64_t>::max(), 999'999'999, kLatest},
      {-9'223'372'036, 0, -9'223'372'036'000'000'000},
      {-9'223'372'037, 0, kEarliest},
      {std::numeric_limits<std::int64_t>::min(), 0, kEarliest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StampNanoseconds(c.seconds, c.nanoseconds), c.expected)
        << c.seconds << " s " << c.nanoseconds << " ns";
  }
  // Windows ticks count 100 ns from 1601, and this many ticks is 1970. So 12345678 ticks later is
  // 1234567800 ns, and one tick earlier is -100 ns. Tick 0 lies before the earliest time that
  // 64-bit nanoseconds hold, so it is held at the minimum.
  constexpr std::uint64_t k1970Ticks = 116'444'736'000'000'000;
  EXPECT_EQ(StampNanosecondsOfTicks(k1970Ticks), 0);
  EXPECT_EQ(StampNanosecondsOfTicks(k1970Ticks + 12'345'678), 1'234'567'800);
  EXPECT_EQ(StampNanosecondsOfTicks(k1970Ticks - 1), -100);
  EXPECT_EQ(StampNanosecondsOfTicks(0), kEarliest);  // 1601
  EXPECT_EQ(StampNanosecondsOfTicks(k1970Ticks + k2400Seconds * 10'000'000), kLatest);
  EXPECT_EQ(StampNanosecondsOfTicks(std::numeric_limits<std::uint64_t>::max()), kLatest);
}

// Sets the file's modification time (and its last access) to 2400-01-01.
void DateIn2400(const std::filesystem::path& file) {
#ifdef _WIN32
  // Adds 1970 in ticks to the 2400 seconds at ten million ticks each. The result is split into the
  // low and high 32 bits that FILETIME holds.
  const std::uint64_t ticks = 116'444'736'000'000'000 + k2400Seconds * 10'000'000;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The creation time is left alone (null), while the access and write times both get 2400.
  EXPECT_TRUE(SetFileTime(handle, nullptr, &time, &time));
  CloseHandle(handle);
#else
  // Access time comes first, then modification, both set to 2400. Flags of 0 follow a link to its
  // target.
  const timespec times[2] = {{k2400Seconds, 0}, {k2400Seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
#endif
}

// A modification time too late for 64-bit nanoseconds must be clamped to the maximum rather than
// break the stamp, the read or the listing. The three stamps must still agree.
TEST(FolderListingTest, AFileDatedFarInTheFutureIsListedAndRead) {
  testing::TempDir dir;
  testing::WriteBytes(dir / "far.xml", "<NFe/>");
  DateIn2400(dir / "far.xml");

  const OpenFolder open(dir.path());
  ASSERT_TRUE(open.is_open());
  const auto stamp = open.StampOfFile("far.xml");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->modified_ns, kLatest);
  EXPECT_EQ(StampOfFile(dir / "far.xml"), stamp);
  FileContents contents;
  std::string error;
  ASSERT_TRUE(open.ReadFile("far.xml", contents, &error, 1 << 20)) << error;
  EXPECT_EQ(contents.stamp, *stamp);
  EXPECT_EQ(ListXmlFiles(dir.path()), std::vector<std::string>{(dir / "far.xml").string()});
}

#ifdef _WIN32
// Where the system gives the 128-bit file id (FILE_ID_INFO), that id and its
// volume serial are the file's key, else the volume serial and the 64-bit file
// index. Hard links share the key; other files do not.
TEST(FolderListingTest, AFileIsKeyedByTheWidestIdTheSystemGives) {
  testing::TempDir dir;
  testing::WriteBytes(dir / "a.xml", "<a/>");
  testing::WriteBytes(dir / "b.xml", "<b/>");
  ASSERT_TRUE(CreateHardLinkW((dir / "c.xml").c_str(), (dir / "a.xml").c_str(), nullptr));
  const OpenFolder open(dir.path());
  const auto a = open.StampOfFile("a.xml");
  const auto b = open.StampOfFile("b.xml");
  const auto c = open.StampOfFile("c.xml");
  ASSERT_TRUE(a && b && c);
  // The hard link c.xml shares a.xml's volume and id, while b.xml has an id of its own.
  EXPECT_EQ(std::pair(a->device, a->inode), std::pair(c->device, c->inode));
  EXPECT_NE(a->inode, b->inode);

  // Opens a.xml only to read its attributes, sharing every access, so the ids come straight from
  // the system.
  const HANDLE file = CreateFileW((dir / "a.xml").c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Laid out like FILE_ID_INFO: the 64-bit volume serial, then the 16-byte id.
  struct {
    ULONGLONG volume_serial;
    BYTE id[16];
  } wide{};
  BY_HANDLE_FILE_INFORMATION narrow{};
  const bool has_wide = GetFileInformationByHandleEx(
      file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(18 /* FileIdInfo */), &wide, sizeof wide);
  ASSERT_TRUE(GetFileInformationByHandle(file, &narrow));
  CloseHandle(file);
  if (has_wide) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    // The id's first eight bytes become the low half and its last eight the high half.
    std::memcpy(&low, wide.id, 8);
    std::memcpy(&high, wide.id + 8, 8);
    EXPECT_EQ(a->device, wide.volume_serial);
    EXPECT_EQ(a->inode, FileStamp::Id(low, high));
  } else {
    std::cout << "no FILE_ID_INFO here: keyed by the 64-bit file index\n";
    EXPECT_EQ(a->device, narrow.dwVolumeSerialNumber);
    // The index's two 32-bit halves, with the high half shifted above the low one.
    EXPECT_EQ(a->inode,
              FileStamp::Id((std::uint64_t{narrow.nFileIndexHigh} << 32) | narrow.nFileIndexLow));
  }
}

// A system call in place of the listing's: notes every class asked, refuses
// the classes in `refused` as a system without them does (ERROR_INVALID_PARAMETER,
// as Wine and Windows 7 answer FileIdExtdDirectoryInfo) and, with `translate`,
// answers FileIdExtdDirectoryInfo as a system with it would, from the records of
// FileIdBothDirectoryInfo (64-bit ids widened).
struct QueryDouble {
  // Every class passed to the double, in call order.
  std::vector<int> asked;
  std::vector<int> refused;
  // Makes the double build the 128-bit class's answer from 64-bit records instead of asking the
  // system.
  bool translate = false;
  bool without_ids = false;  // every FileIdBothDirectoryInfo record with id 0
};
// Global because DoubleQuery has the system call's signature and no room for state. It is set only
// while a DirectoryQueryTest lives.
QueryDouble* query_double = nullptr;

// Records each class asked, then refuses it if it is listed. Otherwise it calls the real query,
// or, for the 128-bit class with translate set, builds that class's records itself.
BOOL WINAPI DoubleQuery(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID buffer, DWORD size) {
  query_double->asked.push_back(kind);
  for (const int refused : query_double->refused) {
    if (refused == kind) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  if (kind != kIdExtdDirectoryInfo || !query_double->translate) {
    const BOOL answered = GetFileInformationByHandleEx(folder, kind, buffer, size);
    // Walks only 64-bit records, zeroing each one's id and following NextEntryOffset until a
    // record with 0, which is the last one.
    if (answered && query_double->without_ids && kind != kIdExtdDirectoryInfo) {
      for (auto* at = static_cast<BYTE*>(buffer);;) {
        auto* record = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(at);
        record->FileId.QuadPart = 0;
        if (record->NextEntryOffset == 0) break;
        at += record->NextEntryOffset;
      }
    }
    return answered;
  }
  // Asks the 64-bit class into half the caller's bytes, rounded down to whole LONGLONGs so the
  // records start 8-byte aligned. For a 4096-byte buffer that is 256 values.
  std::vector<LONGLONG> narrow(size / sizeof(LONGLONG) / 2);
  if (!GetFileInformationByHandleEx(folder, kIdBothDirectoryInfo, narrow.data(),
                                    static_cast<DWORD>(narrow.size() * sizeof(LONGLONG)))) {
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(buffer);
  const auto* in = reinterpret_cast<const BYTE*>(narrow.data());
  IdExtdDirectoryRecord* previous = nullptr;
  while (true) {
    const auto* from = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(in);
    auto* to = reinterpret_cast<IdExtdDirectoryRecord*>(out);
    // Zeroing leaves NextEntryOffset at 0, which marks this as the last record unless a later
    // record links back to it.
    std::memset(to, 0, sizeof *to);
    to->LastWriteTime = from->LastWriteTime;
    to->ChangeTime = from->ChangeTime;
    to->EndOfFile = from->EndOfFile;
    to->FileAttributes = from->FileAttributes;
    to->FileNameLength = from->FileNameLength;
    // The 8-byte id fills the front of the 16-byte field, and the zeroed rest widens it.
    std::memcpy(to->FileId, &from->FileId, sizeof from->FileId);
    std::memcpy(to->FileName, from->FileName, from->FileNameLength);
    const std::size_t used = offsetof(IdExtdDirectoryRecord, FileName) + from->FileNameLength;
    // Records start on 8-byte boundaries, so a record using 101 bytes takes 104.
    const std::size_t aligned = (used + 7) / 8 * 8;
    // A record's offset is set only once the next record's place is known.
    if (previous)
      previous->NextEntryOffset = static_cast<ULONG>(out - reinterpret_cast<BYTE*>(previous));
    previous = to;
    out += aligned;
    if (from->NextEntryOffset == 0) break;
    in += from->NextEntryOffset;
  }
  return TRUE;
}

class DirectoryQueryTest : public ::testing::Test {
 protected:
  // The double is reachable before the query is replaced, so the very first listing records into
  // it. The folder built here matches the three files and one subfolder that ExpectListedAsOpened
  // counts.
  DirectoryQueryTest() {
    query_double = &double_;
    replaced_ = ReplaceDirectoryQuery(&DoubleQuery);
    testing::WriteBytes(dir_ / "a.xml", "<a/>");
    testing::WriteBytes(dir_ / "b.xml", "<bb/>");
    HardLink(dir_ / "c.xml", dir_ / "a.xml");
    std::filesystem::create_directories(dir_ / "sub");
  }
  ~DirectoryQueryTest() override {
    // Restores the previous query before clearing the pointer, so tests that follow use the
    // system's call again.
    ReplaceDirectoryQuery(replaced_);
    query_double = nullptr;
  }

  testing::TempDir dir_;
  QueryDouble double_;
  DirectoryQuery replaced_ = nullptr;
};

// While the 128-bit class is answered, no other class may be asked, on the first call or on any
// later one.
TEST_F(DirectoryQueryTest, WhereTheSystemHasThe128BitClassOnlyItIsAsked) {
  double_.translate = true;
  ExpectListedAsOpened(dir_.path());
  ASSERT_FALSE(double_.asked.empty());
  for (const int kind : double_.asked) EXPECT_EQ(kind, kIdExtdDirectoryInfo);
}

// A refused 128-bit class must make the listing restart with the 64-bit class and then continue
// with that class.
TEST_F(DirectoryQueryTest, WithoutThe128BitClassThe64BitOneListsFromTheStart) {
  double_.refused = {kIdExtdDirectoryInfo};
  ExpectListedAsOpened(dir_.path());
  ASSERT_GE(double_.asked.size(), 2u);
  EXPECT_EQ(double_.asked[0], kIdExtdDirectoryInfo);
  EXPECT_EQ(double_.asked[1], kIdBothDirectoryRestartInfo);
  for (std::size_t i = 2; i < double_.asked.size(); ++i) {
    EXPECT_EQ(double_.asked[i], kIdBothDirectoryInfo);
  }
}

// With every 64-bit id zeroed, each file still gets a stamp, and each of those stamps has
// changed_ns 0.
TEST_F(DirectoryQueryTest, AFileSystemWithoutFileIdsListsStampsNeverTrusted) {
  double_.refused = {kIdExtdDirectoryInfo};
  double_.without_ids = true;
  const OpenFolder open(dir_.path());
  ASSERT_TRUE(open.is_open());
  for (const FolderEntry& entry : open.entries()) {
    if (entry.type == EntryType::kFolder) continue;
    ASSERT_TRUE(entry.stamp) << entry.name;
    EXPECT_EQ(entry.stamp->changed_ns, 0) << entry.name;
  }
}

// Only two classes are asked: once the restart class is refused, the continuing class is never
// tried. The stamps that ExpectListedAsOpened checks must then come from opening each file.
TEST_F(DirectoryQueryTest, WithNeitherClassEachFileIsOpenedForItsStamp) {
  double_.refused = {kIdExtdDirectoryInfo, kIdBothDirectoryRestartInfo, kIdBothDirectoryInfo};
  ExpectListedAsOpened(dir_.path());
  EXPECT_EQ(double_.asked.size(), 2u);
}
#endif

}  // namespace
}  // namespace quorbin::platform
