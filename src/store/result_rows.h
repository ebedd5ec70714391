// ResultRows: the rows of one statement's result, in the order the database
// delivered them, kept while a phase works through them. A session hands them in
// as it fetches (RowSink); they are kept compactly (row_encoding.h) within a
// memory budget and, beyond it, in a scratch file (platform/scratch_file.h) that
// no kill leaves behind. They are then read back from the first, as often as
// asked. Memory stays within the budget, a buffer each way for the file and the
// row at hand, whatever the number of rows.
//
// The scratch file lives in the keeping's folder (the executable directory: the
// agent writes its log there already, and it is on disk, where a temporary
// folder may be in memory). A file that cannot be made, written (a full disk) or
// read raises KeptRowsFailure, whose message says what and where, with the
// system's reason: the statement fails as a whole, or the move to the next row
// does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scratch_file.h"
#include "store/column_value.h"
#include "store/database_failure.h"
#include "store/database_session.h"

namespace quorbin {

class KeptRowsFailure : public DatabaseFailure {
 public:
  using DatabaseFailure::DatabaseFailure;
};

using ScratchFileOpener =
    std::function<std::unique_ptr<platform::ScratchFile>(const std::filesystem::path& folder)>;

// Where and within how much memory results are kept.
struct RowKeeping {
  std::size_t memory_budget = 0;
  std::filesystem::path folder;
  ScratchFileOpener open_scratch_file = platform::CreateScratchFile;
};

inline constexpr std::size_t kDefaultRowMemoryBudget = 4u << 20;
// Bytes; tests lower the budget so that a few rows reach the scratch file.
inline constexpr const char* kRowMemoryBudgetVariable = "QUORBIN_ROW_MEMORY_BUDGET";

// kDefaultRowMemoryBudget, or the bytes the environment variable names, in the
// executable directory.
RowKeeping DefaultRowKeeping();

// Removes the scratch files that ended processes left in the keeping's folder (a
// power cut on Windows keeps them); files in use and every other file stay.
void SweepLeftoverRows(const RowKeeping& keeping) noexcept;

class ResultRows : public RowSink {
 public:
  explicit ResultRows(RowKeeping keeping);
  ResultRows(ResultRows&&) noexcept;
  ResultRows& operator=(ResultRows&&) noexcept;
  ~ResultRows() override;

  void Columns(std::vector<ResultColumn> columns) override;
  void Row(const std::vector<ColumnValue>& row) override;
  // Writes what is still buffered; called once every row is in.
  void Finish();

  const std::vector<ResultColumn>& columns() const { return columns_; }
  std::uint64_t size() const { return rows_; }
  // Whether rows went beyond the memory budget into the scratch file.
  bool spilled() const { return file_ != nullptr; }

  // Back to the first row.
  void Rewind();
  // Decodes the next row into `row`; false after the last. A move that fails
  // (KeptRowsFailure) moves nothing: made again, it delivers the same row.
  bool Next(std::vector<ColumnValue>& row);

 private:
  void Spill(const std::string& framed);
  void FlushWrites();
  bool FillReadBuffer(std::size_t wanted);
  [[noreturn]] void Fail(const char* what, const std::exception& reason) const;
  [[noreturn]] void Incomplete() const;

  RowKeeping keeping_;
  std::vector<ResultColumn> columns_;
  std::uint64_t rows_ = 0;
  std::string memory_;  // framed rows: length, then the row's encoding
  std::unique_ptr<platform::ScratchFile> file_;
  std::uint64_t file_size_ = 0;
  std::string writes_;  // framed rows not in the file yet
  std::string encoded_;
  // Reading.
  std::uint64_t read_rows_ = 0;
  std::size_t memory_at_ = 0;
  std::uint64_t file_at_ = 0;  // where the read buffer's contents end in the file
  std::string reads_;
  std::size_t reads_at_ = 0;
};

}  // namespace quorbin
