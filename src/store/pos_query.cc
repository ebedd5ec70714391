/*
 * Runs a query through its PosConnection and walks its kept result one row at a time. Open first
 * calls Close, then takes the connection's ResultRows and reads row 0 into current_. First and
 * Next move through those kept rows, and Field reads from current_. Edits are first gathered in
 * changes_ by column index. Post then turns them into a RowUpdate keyed by the table's row key,
 * sends it through the connection, and copies the values into current_ only once the update has
 * been accepted. The order of calls is SetText, Open, moves, and then Edit, the setters and Post.
 */
#include "store/pos_query.h"

#include <algorithm>
#include <cctype>

#include "store/pos_connection.h"
#include "support/ascii_text.h"
#include "support/failure.h"

namespace quorbin {
namespace {

// The cast to unsigned char keeps std::isalnum defined for bytes above 127.
bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The table named after the first FROM of a statement, for a client that does
// not say which table a column comes from.
std::string TableAfterFrom(std::string_view statement) {
  // Finds "from" case-insensitively as a whole word only. For "select a from  items where x", it
  // skips the spaces and returns "items". "fromage" and "x_from" are skipped. When the first
  // whole-word FROM is followed by "(", the result is empty and no later FROM is tried.
  for (std::size_t at = 0; at + 4 <= statement.size(); ++at) {
    const bool starts_word = at == 0 || !IsNameCharacter(statement[at - 1]);
    if (!starts_word || !EqualsIgnoringCase(statement.substr(at, 4), "from")) continue;
    std::size_t begin = at + 4;
    if (begin < statement.size() && IsNameCharacter(statement[begin])) continue;
    while (begin < statement.size() && std::isspace(static_cast<unsigned char>(statement[begin])))
      ++begin;
    std::size_t end = begin;
    while (end < statement.size() && IsNameCharacter(statement[end])) ++end;
    return std::string(statement.substr(begin, end - begin));
  }
  return std::string();
}

// Keeps the column's kind, so a NULL still reports its type.
ColumnValue NullOf(const ResultColumn& column) {
  ColumnValue value;
  value.kind = column.kind;
  value.null = true;
  return value;
}

}  // namespace

PosQuery::PosQuery(PosConnection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

// Any pending change is dropped without being posted. text_ is kept, so Open can run the same
// statement again.
void PosQuery::Close() {
  open_ = false;
  result_.reset();
  columns_.clear();
  null_row_.clear();
  current_.clear();
  row_ = 0;
  row_count_ = 0;
  past_end_ = false;
  editing_ = false;
  changes_.clear();
}

void PosQuery::Open() {
  Close();
  result_.emplace(connection_.Run(text_));
  columns_ = result_->columns();
  for (const ResultColumn& column : columns_) null_row_.push_back(NullOf(column));
  // row_count_ is fixed here, and every later move trusts it instead of the end of the result.
  row_count_ = result_->size();
  open_ = true;
  result_->Rewind();
  row_ = 0;
  ReadRow();
}

void PosQuery::ReadRow() {
  // The Next call reading fewer rows than size() reported is treated as a broken kept result.
  past_end_ = row_count_ == 0;
  if (past_end_) return;
  if (!result_->Next(next_)) {
    throw KeptRowsFailure(name_ + ": The kept result ended before its last row");
  }
  current_.swap(next_);
}

void PosQuery::First() {
  CheckOpen();
  // When this Post throws, nothing is rewound and the row stays in editing.
  if (editing_) Post();
  result_->Rewind();
  row_ = 0;
  ReadRow();
}

void PosQuery::Next() {
  CheckOpen();
  if (editing_) Post();
  // With 3 rows and row_ 2, 3 < 3 fails, so only past_end_ is set and current_ keeps the last row.
  // row_ is incremented after ReadRow, so a failed read leaves it unchanged.
  if (row_ + 1 < row_count_) {
    ReadRow();
    ++row_;
  } else {
    past_end_ = true;
  }
}

// This is true when the query is closed, the result is empty, or the query has moved past the last
// row.
bool PosQuery::AtEnd() const {
  return !open_ || row_count_ == 0 || past_end_;
}

void PosQuery::CheckOpen() const {
  if (!open_) throw Failure(name_ + ": Cannot perform this operation on a closed dataset");
}

std::size_t PosQuery::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (EqualsIgnoringCase(columns_[i].name, name)) return i;
  }
  throw Failure(name_ + ": Field '" + std::string(name) + "' not found");
}

const ColumnValue& PosQuery::FieldByName(std::string_view name) const {
  return Field(ColumnIndex(name));
}

const ColumnValue& PosQuery::Field(std::size_t position) const {
  if (position >= columns_.size()) {
    throw Failure(name_ + ": Field index " + std::to_string(position) + " out of range");
  }
  // An empty result reads the typed NULLs. Past the end, current_ still holds the last row.
  if (row_count_ == 0) return null_row_[position];
  return current_[position];
}

void PosQuery::Edit() {
  CheckOpen();
  if (row_count_ == 0) throw Failure(name_ + ": There is no row to edit");
  editing_ = true;
}

void PosQuery::SetColumn(std::string_view column, ColumnValue value) {
  if (!editing_) throw Failure(name_ + ": The row is not in editing");
  const std::size_t index = ColumnIndex(column);
  // Setting a column twice keeps only the latest value, which moves to the end of changes_.
  auto same = [&](const auto& change) { return change.first == index; };
  changes_.erase(std::remove_if(changes_.begin(), changes_.end(), same), changes_.end());
  changes_.emplace_back(index, std::move(value));
}

void PosQuery::SetInteger(std::string_view column, std::int32_t value) {
  ColumnValue integer;
  integer.kind = ColumnValue::Kind::kInteger;
  integer.integer = value;
  SetColumn(column, integer);
}

void PosQuery::SetString(std::string_view column, std::string_view value) {
  ColumnValue text;
  text.kind = ColumnValue::Kind::kVariableText;
  text.text = std::string(value);
  SetColumn(column, text);
}

std::string PosQuery::TableOfChanges() const {
  std::string table;
  for (const auto& [index, value] : changes_) {
    // The column's own table wins, and the FROM fallback is only used when the column has none.
    // Every change must resolve to the same table, ignoring case.
    std::string column_table = columns_[index].table;
    if (column_table.empty()) column_table = TableAfterFrom(text_);
    if (column_table.empty()) {
      throw Failure(name_ + ": Field '" + columns_[index].name +
                    "' does not belong to a table and cannot be updated");
    }
    if (!table.empty() && !EqualsIgnoringCase(table, column_table)) {
      throw Failure(name_ + ": The fields changed belong to more than one table");
    }
    table = column_table;
  }
  return table;
}

RowUpdate PosQuery::PrepareUpdate() const {
  RowUpdate update;
  update.table = TableOfChanges();
  const std::vector<std::string> key = connection_.RowKey(update.table);
  if (key.empty()) {
    throw Failure(name_ + ": Table '" + update.table +
                  "' has no primary key, so its rows cannot be updated");
  }
  for (const std::string& key_column : key) {
    // A key column is matched by name, and also by table when the column reports one.
    auto found = std::find_if(columns_.begin(), columns_.end(), [&](const auto& c) {
      return EqualsIgnoringCase(c.name, key_column) &&
             (c.table.empty() || EqualsIgnoringCase(c.table, update.table));
    });
    if (found == columns_.end()) {
      throw Failure(name_ + ": Key field '" + key_column + "' of table '" + update.table +
                    "' is not in the result, so the row cannot be updated");
    }
    // Key values come from current_, not from changes_, so changing a key column still locates the
    // row by its old value.
    const ColumnValue& value = current_[static_cast<std::size_t>(found - columns_.begin())];
    if (value.IsNull()) throw Failure(name_ + ": Key field '" + key_column + "' is NULL");
    update.key.push_back({*found, value});
  }
  for (const auto& [index, value] : changes_) {
    update.changes.push_back({columns_[index], value});
  }
  return update;
}

void PosQuery::Cancel() {
  editing_ = false;
  changes_.clear();
}

void PosQuery::Post() {
  if (!editing_) return;
  if (changes_.empty()) {
    editing_ = false;
    return;
  }
  // PrepareUpdate can throw before anything is sent. editing_ stays true either way, so a later
  // First or Next retries the post.
  const std::int64_t changed = connection_.UpdateRow(PrepareUpdate());
  if (changed == 0) throw Failure(name_ + ": The row to update was not found");
  if (!UpdateCountAccepted(changed)) {
    throw Failure(name_ + ": The update matched " + std::to_string(changed) +
                  " rows and was undone");
  }
  // Only current_ changes: the kept result still holds the old values, and First shows them again.
  for (auto& [index, value] : changes_) current_[index] = std::move(value);
  changes_.clear();
  editing_ = false;
}

}  // namespace quorbin
