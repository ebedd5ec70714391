// A statement's kept rows: every kind of value comes back exactly as delivered,
// in order, from memory and from the scratch file alike, and the scratch file's
// failures fail with words that say what and where.
#include "store/result_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "testing/failing_scratch_file.h"
#include "testing/failure_message.h"
#include "testing/temp_dir.h"

namespace quorbin {
namespace {

using Kind = ColumnValue::Kind;

// Only kind and null are set; every other field keeps its default, which Describe compares too.
ColumnValue Null(Kind kind) {
  ColumnValue value;
  value.kind = kind;
  value.null = true;
  return value;
}

ColumnValue Integer(std::int64_t integer) {
  ColumnValue value;
  value.kind = Kind::kInteger;
  value.integer = integer;
  return value;
}

ColumnValue FixedPoint(std::int64_t integer, int scale) {
  ColumnValue value = Integer(integer);
  value.kind = Kind::kFixedPoint;
  value.scale = scale;
  return value;
}

ColumnValue Float(double number) {
  ColumnValue value;
  value.kind = Kind::kFloat;
  value.number = number;
  return value;
}

ColumnValue Text(Kind kind, std::string text) {
  ColumnValue value;
  value.kind = kind;
  value.text = std::move(text);
  return value;
}

ColumnValue Moment(Kind kind, std::int64_t ms) {
  ColumnValue value;
  value.kind = kind;
  value.moment.ms = ms;
  return value;
}

// Every field, the float by its bits (so that -0 and NaN count too).
std::string Describe(const ColumnValue& value) {
  std::uint64_t bits;
  // memcpy reads the double's bits without aliasing problems; comparing with == would fail on NaN
  // and treat -0 as equal to 0.
  std::memcpy(&bits, &value.number, sizeof bits);
  // Every field is printed whatever the kind, so a round trip that drops or alters any field, even
  // an unused one, shows up.
  return "kind " + std::to_string(static_cast<int>(value.kind)) + " null " +
         std::to_string(value.null) + " integer " + std::to_string(value.integer) + " scale " +
         std::to_string(value.scale) + " float bits " + std::to_string(bits) + " text '" +
         value.text + "' ms " + std::to_string(value.moment.ms);
}

// Each kind as NULL and at its edge values: integer limits, negative zero, infinity, NaN, embedded
// NUL bytes, multi-byte UTF-8, a 6000-byte text and a negative moment.
const struct {
  const char* name;
  ColumnValue value;
} kValues[] = {
    {"NULL column", Null(Kind::kNull)},
    {"NULL integer", Null(Kind::kInteger)},
    {"NULL fixed-point", Null(Kind::kFixedPoint)},
    {"NULL float", Null(Kind::kFloat)},
    {"NULL fixed text", Null(Kind::kFixedText)},
    {"NULL variable text", Null(Kind::kVariableText)},
    {"NULL date", Null(Kind::kDate)},
    {"NULL time", Null(Kind::kTime)},
    {"NULL timestamp", Null(Kind::kTimestamp)},
    {"NULL unreadable keeps its message",
     [] {
       // A NULL that still carries text: the text must survive as well as the null flag.
       ColumnValue value = Null(Kind::kUnreadable);
       value.text = "Field 'X' is of type 999, which cannot be read";
       return value;
     }()},
    {"zero", Integer(0)},
    {"minus one", Integer(-1)},
    {"largest integer", Integer(std::numeric_limits<std::int64_t>::max())},
    {"smallest integer", Integer(std::numeric_limits<std::int64_t>::min())},
    {"NUMERIC(15,2)", FixedPoint(-123456789012345, -2)},
    {"fixed-point scale -18", FixedPoint(1, -18)},
    {"float", Float(1234.5678)},
    {"negative zero", Float(-0.0)},
    {"infinity", Float(std::numeric_limits<double>::infinity())},
    {"NaN", Float(std::numeric_limits<double>::quiet_NaN())},
    {"fixed text, padded", Text(Kind::kFixedText, "1  ")},
    {"variable text, ANSI decoded", Text(Kind::kVariableText, "a\xC3\xA7\xC3\xA3o")},
    {"variable text, Unicode", Text(Kind::kVariableText, "\xE4\xB8\xAD\xF0\x9F\x98\x80")},
    {"empty text", Text(Kind::kVariableText, "")},
    {"text with NUL and breaks", Text(Kind::kVariableText, std::string("a\0b\r\nc", 6))},
    {"6 KB text", Text(Kind::kVariableText, std::string(6000, 'x'))},
    {"unreadable", Text(Kind::kUnreadable, "[22003] Numeric value out of range")},
    {"date", Moment(Kind::kDate, 45000LL * 86'400'000)},
    {"time", Moment(Kind::kTime, 45'296'789)},
    {"timestamp before the zero date", Moment(Kind::kTimestamp, -86'400'000LL * 700 - 1)},
};

// A row of the table's values from the `number`th on, wrapping round, and a text
// whose length varies from row to row, so that rows differ in length and content
// (a short row after a long one may fit where the long one did not).
std::vector<ColumnValue> RowAt(std::size_t number) {
  std::vector<ColumnValue> row;
  const std::size_t count = std::size(kValues);
  // Row 1 starts at the table's second value and ends with its first.
  for (std::size_t i = 0; i < count; ++i) row.push_back(kValues[(number + i) % count].value);
  // 7919 characters per row number, modulo 30000: row 0 has none, row 1 has 7919, and row 4 has
  // 31676 % 30000 = 1676.
  row.push_back(Text(Kind::kVariableText, std::string(number * 7919 % 30000, 'v')));
  return row;
}

RowKeeping Keeping(std::size_t budget, const std::filesystem::path& folder) {
  return {.memory_budget = budget, .folder = folder};
}

// Columns, then the rows, then Finish, in that order.
ResultRows Keep(RowKeeping keeping, std::size_t rows) {
  ResultRows kept(std::move(keeping));
  // One column is declared, yet the rows carry many more values, and these still come back whole.
  kept.Columns({{"A", "T", Kind::kInteger, false}});
  for (std::size_t i = 0; i < rows; ++i) kept.Row(RowAt(i));
  kept.Finish();
  return kept;
}

void ExpectRowsAsKept(ResultRows& kept, std::size_t rows) {
  std::vector<ColumnValue> row;
  for (std::size_t i = 0; i < rows; ++i) {
    // Exactly `rows` rows come back, each equal field by field to the one kept, and then Next
    // reports the end.
    ASSERT_TRUE(kept.Next(row)) << "row " << i;
    const std::vector<ColumnValue> expected = RowAt(i);
    ASSERT_EQ(row.size(), expected.size());
    for (std::size_t c = 0; c < row.size(); ++c) {
      // ASSERT stops at the first differing field and names its row and column.
      ASSERT_EQ(Describe(row[c]), Describe(expected[c])) << "row " << i << ", column " << c;
    }
  }
  EXPECT_FALSE(kept.Next(row));
}

TEST(ResultRowsTest, EveryKindComesBackExactlyInOrderFromMemoryAndFromTheScratchFile) {
  testing::TempDir folder;
  constexpr std::size_t kRows = 200;
  const struct {
    const char* name;
    std::size_t budget;
    bool spilled;
  } cases[] = {
      {"all in memory", 64u << 20, false},
      {"a few rows in memory, the rest in the file", 60000, true},
      {"all in the file", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResultRows kept = Keep(Keeping(c.budget, folder.path()), kRows);
    EXPECT_EQ(kept.size(), kRows);
    // spilled() reports whether any row went to the scratch file.
    EXPECT_EQ(kept.spilled(), c.spilled);
    // Reading starts only after a Rewind.
    kept.Rewind();
    ExpectRowsAsKept(kept, kRows);
    // Read again from the first, as often as asked.
    kept.Rewind();
    ExpectRowsAsKept(kept, kRows);
  }
  // The scratch file has no name that could be left behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(ResultRowsTest, ARowLargerThanTheFileBufferReadsBackWhole) {
  testing::TempDir folder;
  // With a budget of 0, all three rows go to the file.
  ResultRows kept(Keeping(0, folder.path()));
  // 300000 bytes in one row, between two small ones, so the read after it must go back to small
  // rows.
  const std::vector<ColumnValue> large = {Text(Kind::kVariableText, std::string(300000, 'q'))};
  const std::vector<ColumnValue> small = {Integer(7)};
  kept.Row(small);
  kept.Row(large);
  kept.Row(small);
  kept.Finish();
  kept.Rewind();
  std::vector<ColumnValue> row;
  ASSERT_TRUE(kept.Next(row));
  EXPECT_EQ(row[0].integer, 7);
  ASSERT_TRUE(kept.Next(row));
  EXPECT_EQ(row[0].text, large[0].text);
  ASSERT_TRUE(kept.Next(row));
  EXPECT_EQ(row[0].integer, 7);
  EXPECT_FALSE(kept.Next(row));
}

TEST(ResultRowsTest, ScratchFileFailuresSayWhatAndWhere) {
  testing::TempDir folder;
  const std::string where = folder.path().string();
  const auto opener = [](testing::ScratchFaults faults) {
    // Scratch files whose create, write or read fail on a chosen call; the faults object is shared
    // with the files it opens.
    return ScratchFileOpener(
        testing::FailingScratchFiles(std::make_shared<testing::ScratchFaults>(faults)));
  };
  const struct {
    const char* name;
    ScratchFileOpener open;
    std::string expected;
  } cases[] = {
      {"the file cannot be made", opener({.create_fails = true}),
       "Não foi possível criar o arquivo temporário das linhas do resultado em " + where +
           ": Permission denied"},
      {"the disk fills while spilling", opener({.failing_write = 2}),
       "Não foi possível gravar o arquivo temporário das linhas do resultado em " + where +
           ": No space left on device"},
      {"a read of the file fails", opener({.failing_read = 1, .later_reads_fail = true}),
       "Não foi possível ler o arquivo temporário das linhas do resultado em " + where +
           ": Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 100 bytes, so rows spill almost at once and the faults are met within 2000 rows.
    RowKeeping keeping = Keeping(100, folder.path());
    keeping.open_scratch_file = c.open;
    // FailureMessage returns the text of the failure raised anywhere in keeping, rewinding or
    // reading.
    const std::string message = testing::FailureMessage([&] {
      ResultRows kept = Keep(keeping, 2000);
      kept.Rewind();
      ExpectRowsAsKept(kept, 2000);
    });
    EXPECT_EQ(message, c.expected);
  }
}

// A read of the file that fails once loses no row: the move made again delivers
// the row whose read failed, and every later one.
TEST(ResultRowsTest, AMoveMadeAgainAfterAFailedReadDeliversEveryRow) {
  testing::TempDir folder;
  RowKeeping keeping = Keeping(100, folder.path());
  keeping.open_scratch_file = testing::FailingScratchFiles(
      std::make_shared<testing::ScratchFaults>(testing::ScratchFaults{.failing_read = 3}));
  constexpr std::size_t kRows = 200;
  ResultRows kept = Keep(keeping, kRows);
  kept.Rewind();
  std::vector<ColumnValue> row;
  int failures = 0;
  for (std::size_t i = 0; i < kRows; ++i) {
    bool moved = false;
    try {
      moved = kept.Next(row);
    } catch (const KeptRowsFailure&) {
      // The same call is made again, and it must deliver the row whose read failed.
      ++failures;
      moved = kept.Next(row);
    }
    ASSERT_TRUE(moved) << "row " << i;
    // The last value is the per-row text, whose length varies by row, so it tells the rows apart.
    EXPECT_EQ(Describe(row.back()), Describe(RowAt(i).back())) << "row " << i;
  }
  EXPECT_FALSE(kept.Next(row));
  // Exactly one failure was met; no row was skipped or delivered twice.
  EXPECT_EQ(failures, 1);
}

TEST(ResultRowsTest, LeftoverScratchFilesAreSweptAndNothingElse) {
  testing::TempDir folder;
  const std::string prefix(platform::kScratchFilePrefix);
  // Only this one matches both the prefix and .tmp, and it is a regular file, so only it is swept.
  testing::WriteBytes(folder / (prefix + "4242_0.tmp"), "left by a power cut");
  testing::WriteBytes(folder / (prefix + "4242_1.txt"), "not ours");
  testing::WriteBytes(folder / "log_sync.txt", "the log");
  testing::WriteBytes(folder / "quorbin_rows.tmp", "not ours either");
  // A folder with a scratch file's name must be left alone.
  std::filesystem::create_directory(folder / (prefix + "9_9.tmp"));
  // One in use, as another agent's (a check run beside a running agent).
  const auto in_use = platform::CreateScratchFile(folder.path());
  // Written before the sweep so that after it the file can be shown still readable.
  in_use->WriteAt(0, "kept");
  platform::SweepScratchFiles(folder.path());
  char bytes[8] = {};
  // All four bytes still read back: the sweep neither removed the file in use nor disturbed it.
  ASSERT_EQ(in_use->ReadAt(0, bytes, sizeof bytes), 4u);
  EXPECT_EQ(std::string(bytes, 4), "kept");
  EXPECT_FALSE(std::filesystem::exists(folder / (prefix + "4242_0.tmp")));
  EXPECT_TRUE(std::filesystem::exists(folder / (prefix + "4242_1.txt")));
  EXPECT_TRUE(std::filesystem::exists(folder / "log_sync.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder / "quorbin_rows.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / (prefix + "9_9.tmp")));
}

}  // namespace
}  // namespace quorbin
