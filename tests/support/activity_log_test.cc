#include "support/activity_log.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "support/line_file.h"
#include "testing/fault_injection_file_io.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace quorbin {
namespace {

using testing::ManualClock;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

class ActivityLogTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path file = dir / "log_sync.txt";
  ManualClock clock{DateTime::FromCivil({2026, 3, 4, 7, 8, 9, 600})};
};

TEST_F(ActivityLogTest, NewFileHoldsOneStampedLineInAnsi) {
  ActivityLog log(file, clock);
  log.WriteLog("Nota numero 12 enviada. Versão");
  EXPECT_EQ(ReadBytes(file), "[04/03/2026 07:08:09] : Nota numero 12 enviada. Vers\xE3o\r\n");
}

TEST_F(ActivityLogTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  ActivityLog log(file, clock);
  log.WriteLog("caixa \xE2\x82\xAC \xE4\xB8\xAD");  // euro sign exists in 1252, the ideogram not
  EXPECT_EQ(ReadBytes(file), "[04/03/2026 07:08:09] : caixa \x80 ?\r\n");
}

TEST_F(ActivityLogTest, MultiLineMessageStampsOnlyTheFirstLine) {
  ActivityLog log(file, clock);
  log.WriteLog("first\r\nsecond\nthird\rfourth");
  log.WriteLog("ends with a break\n");
  EXPECT_EQ(ReadBytes(file),
            "[04/03/2026 07:08:09] : first\r\nsecond\r\nthird\r\nfourth\r\n"
            "[04/03/2026 07:08:09] : ends with a break\r\n\r\n");
}

TEST_F(ActivityLogTest, ExistingEncodingIsKept) {
  struct Case {
    const char* name;
    std::string existing;
    std::string expected;
  };
  const std::string stamp = "[04/03/2026 07:08:09] : ";
  const Case cases[] = {
      {"utf8", "\xEF\xBB\xBFold \xC3\xA3\r\n",
       "\xEF\xBB\xBFold \xC3\xA3\r\n" + stamp + "\xC3\xA3\r\n"},
      {"utf16le", std::string("\xFF\xFEo\0\r\0\n\0", 8),
       std::string("\xFF\xFEo\0\r\0\n\0", 8) + std::string("[\0", 2)},
      {"utf16be", std::string("\xFE\xFF\0o\0\r\0\n", 8),
       std::string("\xFE\xFF\0o\0\r\0\n", 8) + std::string("\0[", 2)},
      {"ansi", "old \xE3\r\n", "old \xE3\r\n" + stamp + "\xE3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file, c.existing);
    ActivityLog log(file, clock);
    log.WriteLog("\xC3\xA3");  // "ã"
    const std::string written = ReadBytes(file);
    if (c.existing.starts_with("\xFF\xFE") || c.existing.starts_with("\xFE\xFF")) {
      ASSERT_GT(written.size(), c.expected.size());
      EXPECT_EQ(written.substr(0, c.expected.size()), c.expected);
      EXPECT_EQ(written.size(), c.existing.size() + 2 * (stamp.size() + 3));
    } else {
      EXPECT_EQ(written, c.expected);
    }
  }
}

// The last `count` bytes of `file`.
std::string LastBytes(const std::filesystem::path& file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(-static_cast<std::streamoff>(count), std::ios::end);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// ASCII text as UTF-16 bytes.
std::string Widen(std::string_view ascii, bool big_endian) {
  std::string bytes;
  for (const char c : ascii) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

// What a power cut or a full disk leaves at the end of a log is mended by cutting
// it or by finishing its line; the bytes before stay as they are.
TEST_F(ActivityLogTest, TornEndIsMendedWithoutTouchingWhatCameBefore) {
  struct Case {
    const char* name;
    std::string kept;  // the file's bytes that stay
    std::string torn;  // what follows them in the torn file
    std::string mend;  // the bytes appended before the new lines
  };
  const std::string le = "\xFF\xFE" + Widen("old\r\n", false);
  const std::string be = "\xFE\xFF" + Widen("old\r\n", true);
  const std::string nuls(5000, '\0');  // more than the first look at the end takes
  const Case cases[] = {
      {"ansi, unterminated", "old \xE3\r\nhalf \xE3", "", "\r\n"},
      {"utf8, unterminated", "\xEF\xBB\xBFold\r\nhalf \xC3\xA3", "", "\r\n"},
      {"utf16le, unterminated", le + Widen("half", false), "", Widen("\r\n", false)},
      {"utf16be, unterminated", be + Widen("half", true), "", Widen("\r\n", true)},
      {"lone CR", "old\r\nhalf\r", "", "\n"},
      {"utf16le, lone CR", le + Widen("half\r", false), "", Widen("\n", false)},
      {"NULs after a whole line", "old\r\n", nuls, ""},
      {"NULs after an unterminated line", "old\r\nhalf", nuls, "\r\n"},
      {"nothing but NULs", "", nuls, ""},
      {"utf16le, NULs", le, std::string(4, '\0'), ""},
      {"utf16le, odd byte", le, "h", ""},
      {"utf16be, odd byte", be + Widen("half", true), "\0", Widen("\r\n", true)},
      {"utf16be, odd run of NULs", be, std::string(7, '\0'), ""},
      {"only a mark", "\xEF\xBB\xBF", "", ""},
      // Breaks another program wrote are kept as they are: only the end matters
      // for the next line.
      {"LF at the end", "old\nolder\n", "", ""},
      {"old breaks and a NUL inside", std::string("a\nb\rc\0d\r\n", 9), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file, c.kept + c.torn);
    ActivityLog log(file, clock);
    log.WriteLog("one");
    log.WriteLog("two");
    const std::string lines = "[04/03/2026 07:08:09] : one\r\n[04/03/2026 07:08:09] : two\r\n";
    std::string added = lines;
    if (c.kept.starts_with("\xFF\xFE")) added = Widen(lines, false);
    if (c.kept.starts_with("\xFE\xFF")) added = Widen(lines, true);
    EXPECT_EQ(ReadBytes(file), c.kept + c.mend + added);
  }
}

// The mend by a plain reading of the whole file: its code units without the NUL
// units and the odd byte at the end, then the break its last unit lacks.
std::string PlainlyMended(const std::string& bytes) {
  std::size_t mark = 0;
  const TextEncoding encoding = DetectEncoding(bytes, &mark);
  const bool le = encoding == TextEncoding::kUtf16Le;
  const std::size_t unit = le || encoding == TextEncoding::kUtf16Be ? 2 : 1;
  std::vector<unsigned> units;
  for (std::size_t i = mark; i + unit <= bytes.size(); i += unit) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + unit - 1]);
    units.push_back(unit == 1 ? first : le ? (second << 8) | first : (first << 8) | second);
  }
  while (!units.empty() && units.back() == 0) units.pop_back();
  std::string mended = bytes.substr(0, mark + units.size() * unit);
  if (units.empty() || units.back() == '\n') return mended;
  return mended + EncodeText(units.back() == '\r' ? "\n" : "\r\n", encoding);
}

// Random ends, NUL runs across every width the log looks at, in each encoding.
TEST_F(ActivityLogTest, MendedEndMatchesAPlainReadingOfTheWholeFile) {
  std::mt19937 random(20260304);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::string marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  const std::string alphabet("aaaaaaa\r\n\0\xE9", 11);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = marks[below(4)];
    const std::size_t body = below(3) == 0 ? below(16) : below(20000);
    for (std::size_t i = 0; i < body; ++i) bytes += alphabet[below(alphabet.size())];
    const std::size_t nuls = below(3) == 0 ? 0 : below(40000);
    bytes += std::string(nuls, '\0');
    if (below(4) == 0) bytes += 'z';  // an odd byte in UTF-16
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << bytes.size() << " bytes");
    WriteBytes(file, bytes);
    ActivityLog log(file, clock);
    log.WriteLog("x");
    std::string line = "[04/03/2026 07:08:09] : x\r\n";
    if (bytes.starts_with("\xFF\xFE")) line = Widen(line, false);
    if (bytes.starts_with("\xFE\xFF")) line = Widen(line, true);
    ASSERT_EQ(ReadBytes(file), PlainlyMended(bytes) + line);
  }
}

TEST_F(ActivityLogTest, FirstLineOnALargeLogLooksOnlyAtItsEnds) {
  // Each tear is added to the log as it was left by the case before.
  struct Case {
    const char* name;
    std::string torn;
    std::string kept_end;  // the part of the tear that stays
    std::string mend;
  };
  const std::string nuls(12 << 10, '\0');
  const Case cases[] = {
      {"whole", "", "", ""},
      {"unterminated", "[04/03/2026 07:08:09] : ha", "[04/03/2026 07:08:09] : ha", "\r\n"},
      {"NULs", nuls, "", ""},
      {"unterminated, then NULs", "half", "half", "\r\n"},
  };
  const std::string line = "[04/03/2026 07:08:09] : Nota numero 123456 enviada.\r\n";
  std::string big;
  while (big.size() < (64u << 20)) big += line;
  WriteBytes(file, big);
  big = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = LastBytes(file, 100);
    std::ofstream(file, std::ios::binary | std::ios::app) << c.torn;
    const auto kept_size = std::filesystem::file_size(file) - c.torn.size() + c.kept_end.size();
    testing::FaultInjectionFileIo io;
    ActivityLog log(file, clock, io);  // a new process
    log.WriteLog("first");
    EXPECT_LE(io.BytesRead(), 64u << 10);
    const auto read_first = io.BytesRead();
    log.WriteLog("later");
    EXPECT_EQ(io.BytesRead(), read_first) << "a later line reads nothing";
    EXPECT_EQ(io.Calls(testing::FaultInjectionFileIo::Call::kCreate), 0);

    const std::string added = c.kept_end + c.mend +
                              "[04/03/2026 07:08:09] : first\r\n"
                              "[04/03/2026 07:08:09] : later\r\n";
    EXPECT_EQ(std::filesystem::file_size(file), kept_size + added.size() - c.kept_end.size());
    EXPECT_EQ(LastBytes(file, before.size() + added.size()), before + added);
  }
}

TEST_F(ActivityLogTest, FileReplacedByAnotherProgramIsCheckedAgain) {
  ActivityLog log(file, clock);
  log.WriteLog("one");
  WriteBytes(file, "\xEF\xBB\xBFrotated");
  log.WriteLog("\xC3\xA3");
  EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBFrotated\r\n[04/03/2026 07:08:09] : \xC3\xA3\r\n");
}

#ifdef _WIN32
// Another program holds the log open without sharing it.
TEST_F(ActivityLogTest, LockedFileStillFeedsTheWatchdog) {
  WriteBytes(file, "kept\r\n");
  const HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ActivityLog log(file, clock);
  clock.Advance(5000);
  log.WriteLog("lost");
  EXPECT_EQ(log.LastLogTime(), clock.Now());
  CloseHandle(holder);
  EXPECT_EQ(ReadBytes(file), "kept\r\n");
}
#else
// Runs as an unprivileged user (in a child process when the tests run as root),
// since root may write a read-only file.
TEST_F(ActivityLogTest, ReadOnlyFileStillFeedsTheWatchdog) {
  WriteBytes(file, "kept\r\n");
  chmod(file.c_str(), 0444);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);
        ActivityLog log(file, clock);
        clock.Advance(5000);
        log.WriteLog("lost");
        std::_Exit(log.LastLogTime() == clock.Now() && ReadBytes(file) == "kept\r\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(ActivityLogTest, MissingFolderIsSwallowed) {
  ActivityLog log(dir / "missing" / "log_sync.txt", clock);
  log.WriteLog("lost");
  EXPECT_EQ(log.LastLogTime(), clock.Now());
}

}  // namespace
}  // namespace quorbin
