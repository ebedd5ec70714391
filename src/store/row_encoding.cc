/*
 * Turns a row of column values into bytes and back. Each value is a tag byte (its kind in the low
 * seven bits, 0x80 when NULL) followed by its payload. Integers go in base-128 groups, and signed
 * ones are zigzag-mapped first. EncodeRow writes no value count, so DecodeRow reads values until
 * the bytes run out. AppendFramedRow puts a length before each row and ReadFrameLength reads it
 * back, so a run of rows can be split before each row is decoded. Bytes that do not parse end in
 * Damaged, which throws a Failure.
 */
#include "store/row_encoding.h"

#include <cstdint>
#include <cstring>

#include "support/failure.h"

namespace quorbin {
namespace {

using Kind = ColumnValue::Kind;

// Set on the tag of a NULL value, so every kind has to fit in the low seven bits.
constexpr unsigned char kNullFlag = 0x80;
// Decoding refuses any tag whose kind is above this one.
constexpr unsigned char kLastKind = static_cast<unsigned char>(Kind::kUnreadable);

// Seven bits per byte, lowest first, with 0x80 on every byte but the last: 300 becomes 0xAC 0x02.
void PutUnsigned(std::uint64_t value, std::string& out) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// Small negative numbers stay short: 0, -1, 1, -2, ... become 0, 1, 2, 3, ...
void PutSigned(std::int64_t value, std::string& out) {
  const auto bits = static_cast<std::uint64_t>(value);
  // For -2 the shifted bits are ...FC, and xor with all ones gives 3.
  PutUnsigned((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0), out);
}

void PutText(const std::string& text, std::string& out) {
  PutUnsigned(text.size(), out);
  out += text;
}

void PutDouble(double value, std::string& out) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof bytes);
}

// A NULL holds nothing more, but an unreadable value keeps its message: reading
// it fails with that message, NULL or not.
bool HasPayload(const ColumnValue& value) {
  // A NULL of any kind but kUnreadable is the tag byte alone.
  return !value.null || value.kind == Kind::kUnreadable;
}

[[noreturn]] void Damaged() {
  throw Failure("Uma linha guardada do resultado está danificada");
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return bytes_.empty(); }

  unsigned char Byte() {
    if (bytes_.empty()) Damaged();
    const auto byte = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
  }

  std::uint64_t Unsigned() {
    std::uint64_t value = 0;
    // At most ten bytes are read, at shifts 0 to 63; a run still continuing after that is damaged.
    for (int shift = 0; shift < 64; shift += 7) {
      const unsigned char byte = Byte();
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    Damaged();
  }

  std::int64_t Signed() {
    const std::uint64_t bits = Unsigned();
    // Undoes PutSigned: ~(bits & 1) + 1 is all ones for odd input and zero for even, so 3 gives 1
    // ^ ~0 = -2.
    return static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
  }

  std::string Text() {
    const std::uint64_t size = Unsigned();
    // Checked before the cast, so the size fits in size_t and substr never comes up short.
    if (size > bytes_.size()) Damaged();
    std::string text(bytes_.substr(0, static_cast<std::size_t>(size)));
    bytes_.remove_prefix(static_cast<std::size_t>(size));
    return text;
  }

  double Double() {
    if (bytes_.size() < sizeof(double)) Damaged();
    double value;
    // The double's bytes in the host's own representation, as PutDouble wrote them with memcpy.
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return value;
  }

 private:
  std::string_view bytes_;
};

void EncodeValue(const ColumnValue& value, std::string& out) {
  const auto kind = static_cast<unsigned char>(value.kind);
  out += static_cast<char>(kind | (value.null ? kNullFlag : 0));
  if (!HasPayload(value)) return;
  switch (value.kind) {
    case Kind::kNull:
      return;
    case Kind::kInteger:
      return PutSigned(value.integer, out);
    case Kind::kFixedPoint:
      PutSigned(value.integer, out);
      return PutSigned(value.scale, out);
    case Kind::kFloat:
      return PutDouble(value.number, out);
    case Kind::kFixedText:
    case Kind::kVariableText:
    case Kind::kUnreadable:
      return PutText(value.text, out);
    case Kind::kDate:
    case Kind::kTime:
    case Kind::kTimestamp:
      return PutSigned(value.moment.ms, out);
  }
}

ColumnValue DecodeValue(Reader& in) {
  const unsigned char tag = in.Byte();
  const unsigned char kind = tag & ~kNullFlag;
  if (kind > kLastKind) Damaged();
  ColumnValue value;
  value.kind = static_cast<Kind>(kind);
  value.null = (tag & kNullFlag) != 0;
  if (!HasPayload(value)) return value;
  switch (value.kind) {
    case Kind::kNull:
      break;
    case Kind::kInteger:
      value.integer = in.Signed();
      break;
    case Kind::kFixedPoint:
      value.integer = in.Signed();
      value.scale = static_cast<int>(in.Signed());
      break;
    case Kind::kFloat:
      value.number = in.Double();
      break;
    case Kind::kFixedText:
    case Kind::kVariableText:
    case Kind::kUnreadable:
      value.text = in.Text();
      break;
    case Kind::kDate:
    case Kind::kTime:
    case Kind::kTimestamp:
      value.moment.ms = in.Signed();
      break;
  }
  return value;
}

}  // namespace

void EncodeRow(const std::vector<ColumnValue>& row, std::string& out) {
  for (const ColumnValue& value : row) EncodeValue(value, out);
}

// The length must come before the encoding, so the row is encoded into scratch first; reusing the
// caller's scratch keeps its capacity from row to row.
void AppendFramedRow(const std::vector<ColumnValue>& row, std::string& scratch, std::string& out) {
  scratch.clear();
  EncodeRow(row, scratch);
  PutUnsigned(scratch.size(), out);
  out += scratch;
}

bool ReadFrameLength(std::string_view bytes, std::size_t& header, std::uint64_t& length) {
  length = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // A length longer than ten bytes cannot come from PutUnsigned; header is set only when true is
    // returned, for example 0xAC 0x02 gives header 2 and length 300.
    if (at == 10) Damaged();
    const auto byte = static_cast<unsigned char>(bytes[at]);
    length |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * at);
    if (!(byte & 0x80)) {
      header = at + 1;
      return true;
    }
  }
  return false;
}

void DecodeRow(std::string_view bytes, std::vector<ColumnValue>& row) {
  Reader in(bytes);
  // Cleared first, then filled one value at a time: after a Failure, row keeps the values decoded
  // before it, and empty bytes give an empty row.
  row.clear();
  while (!in.AtEnd()) row.push_back(DecodeValue(in));
}

}  // namespace quorbin
