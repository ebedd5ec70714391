#include "store/result_rows.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/executable.h"
#include "store/row_encoding.h"
#include "support/paths.h"

namespace quorbin {
namespace {

// What the scratch file is written and read in.
constexpr std::size_t kFileBufferBytes = 64u << 10;

std::size_t BudgetFromEnvironment() {
  const char* text = std::getenv(kRowMemoryBudgetVariable);
  if (!text || !*text) return kDefaultRowMemoryBudget;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(text, &end, 10);
  return *end == '\0' ? static_cast<std::size_t>(bytes) : kDefaultRowMemoryBudget;
}

}  // namespace

RowKeeping DefaultRowKeeping() {
  return {.memory_budget = BudgetFromEnvironment(), .folder = platform::ExecutableDirectory()};
}

void SweepLeftoverRows(const RowKeeping& keeping) noexcept {
  platform::SweepScratchFiles(keeping.folder);
}

ResultRows::ResultRows(RowKeeping keeping) : keeping_(std::move(keeping)) {}
ResultRows::ResultRows(ResultRows&&) noexcept = default;
ResultRows& ResultRows::operator=(ResultRows&&) noexcept = default;
ResultRows::~ResultRows() = default;

void ResultRows::Columns(std::vector<ResultColumn> columns) {
  columns_ = std::move(columns);
}

void ResultRows::Row(const std::vector<ColumnValue>& row) {
  std::string framed;
  AppendFramedRow(row, encoded_, framed);
  ++rows_;
  if (!file_ && memory_.size() + framed.size() <= keeping_.memory_budget) {
    // Grown by hand so that the string never holds more than the budget.
    if (memory_.size() + framed.size() > memory_.capacity()) {
      memory_.reserve(std::min(keeping_.memory_budget,
                               std::max(2 * memory_.capacity(), memory_.size() + framed.size())));
    }
    memory_ += framed;
    return;
  }
  Spill(framed);
}

// Once one row has gone to the file, every later one follows it there, so that
// the rows stay in their order: those in memory first, then the file's.
void ResultRows::Spill(const std::string& framed) {
  if (!file_) {
    try {
      file_ = keeping_.open_scratch_file(keeping_.folder);
    } catch (const std::exception& reason) {
      Fail("criar", reason);
    }
  }
  writes_ += framed;
  if (writes_.size() >= kFileBufferBytes) FlushWrites();
}

void ResultRows::FlushWrites() {
  if (writes_.empty()) return;
  try {
    file_->WriteAt(file_size_, writes_);
  } catch (const std::exception& reason) {
    Fail("gravar", reason);
  }
  file_size_ += writes_.size();
  writes_.clear();
}

void ResultRows::Finish() {
  FlushWrites();
  std::string().swap(writes_);
  std::string().swap(encoded_);
}

void ResultRows::Rewind() {
  read_rows_ = 0;
  memory_at_ = 0;
  file_at_ = 0;
  reads_.clear();
  reads_at_ = 0;
}

// A move that fails leaves every position as it was, so that the move made again
// delivers the same row.
bool ResultRows::Next(std::vector<ColumnValue>& row) {
  if (read_rows_ == rows_) return false;
  std::size_t header = 0;
  std::uint64_t length = 0;
  if (memory_at_ < memory_.size()) {
    const std::string_view rest = std::string_view(memory_).substr(memory_at_);
    ReadFrameLength(rest, header, length);
    DecodeRow(rest.substr(header, static_cast<std::size_t>(length)), row);
    memory_at_ += header + static_cast<std::size_t>(length);
    ++read_rows_;
    return true;
  }
  // The length may end past the buffer: read on until it is whole.
  while (!ReadFrameLength(std::string_view(reads_).substr(reads_at_), header, length)) {
    if (!FillReadBuffer(reads_.size() - reads_at_ + 1)) Incomplete();
  }
  if (!FillReadBuffer(header + static_cast<std::size_t>(length))) Incomplete();
  DecodeRow(std::string_view(reads_).substr(reads_at_ + header, static_cast<std::size_t>(length)),
            row);
  reads_at_ += header + static_cast<std::size_t>(length);
  ++read_rows_;
  return true;
}

// Makes at least `wanted` unread bytes stand in the read buffer; false when the
// file ends first.
bool ResultRows::FillReadBuffer(std::size_t wanted) {
  reads_.erase(0, reads_at_);
  reads_at_ = 0;
  while (file_ && reads_.size() < wanted && file_at_ < file_size_) {
    const std::size_t have = reads_.size();
    const std::size_t chunk = std::max(kFileBufferBytes, wanted - have);
    reads_.resize(have + chunk);
    std::size_t read = 0;
    try {
      read = file_->ReadAt(file_at_, reads_.data() + have, chunk);
    } catch (const std::exception& reason) {
      reads_.resize(have);
      Fail("ler", reason);
    }
    reads_.resize(have + read);
    if (read == 0) break;
    file_at_ += read;
  }
  return reads_.size() >= wanted;
}

void ResultRows::Incomplete() const {
  throw KeptRowsFailure("O arquivo temporário das linhas do resultado em " +
                        Utf8FromPath(keeping_.folder) + " terminou antes da última linha");
}

void ResultRows::Fail(const char* what, const std::exception& reason) const {
  throw KeptRowsFailure(std::string("Não foi possível ") + what +
                        " o arquivo temporário das linhas do resultado em " +
                        Utf8FromPath(keeping_.folder) + ": " + reason.what());
}

}  // namespace quorbin
