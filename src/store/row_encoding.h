// RowEncoding: one row of column values as a compact run of bytes, and back. A
// value takes one byte for its kind and whether it is NULL, then only what that
// kind holds: integers and date-times as variable-length integers, a fixed-point
// number with its scale, a float's eight bytes, a text's length and bytes (the
// message of an unreadable value likewise). Decoding gives back exactly the value
// encoded; bytes that are not a whole row fail with a Failure. A run of rows
// frames each with its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/column_value.h"

namespace quorbin {

// Appends the encoding of `row` to `out`.
void EncodeRow(const std::vector<ColumnValue>& row, std::string& out);

// Appends `row` framed for a run of rows: the length of its encoding, then the
// encoding (made in `scratch`).
void AppendFramedRow(const std::vector<ColumnValue>& row, std::string& scratch, std::string& out);

// Reads the length at the start of a framed row: the bytes the length takes and
// the row's. False when `bytes` end inside the length.
bool ReadFrameLength(std::string_view bytes, std::size_t& header, std::uint64_t& length);

// Decodes the row that `bytes` holds whole into `row`, replacing its values.
void DecodeRow(std::string_view bytes, std::vector<ColumnValue>& row);

}  // namespace quorbin
