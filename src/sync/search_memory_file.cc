/*
 * Writes and reads the search memory file. SearchMemoryEncoder writes the header (mark, version,
 * scope, file count), Add appends one record per file, and Finish appends the checksum.
 * DecodeSearchMemory checks length, mark, version and checksum, then the scope. It reads every
 * record twice: once on a copy of the Reader only to validate, then again to hand records to
 * `restore`. All numbers are little-endian with fixed widths, and every text is a 2-byte length
 * followed by its bytes.
 */
#include "sync/search_memory_file.h"

#include <cstring>

namespace quorbin {
namespace {

constexpr std::string_view kMark = "QBSEARCH";
// A record whose CNPJ length equals this marker stores no text: its CNPJ is the one of the record
// before.
constexpr std::uint16_t kSameCnpj = 0xFFFF;
// Stamp, shape and the two lengths of a file.
constexpr std::size_t kFixedRecordBytes = 48 + 1 + 2 + 2;
constexpr std::size_t kChecksumBytes = 8;

// FNV-1a over the bytes taken as unsigned; the same function produces the checksum on write and
// checks it on read.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void Put(std::string& out, std::uint64_t value, int bytes) {
  // Little-endian: Put(out, 0x0102, 2) appends 0x02 then 0x01; higher bytes beyond `bytes` are
  // dropped.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
  Put(out, text.size(), 2);
  out += text;
}

void PutStamp(std::string& out, const platform::FileStamp& stamp) {
  Put(out, stamp.device, 8);
  Put(out, stamp.inode.low, 8);
  Put(out, stamp.inode.high, 8);
  Put(out, static_cast<std::uint64_t>(stamp.size), 8);
  Put(out, static_cast<std::uint64_t>(stamp.modified_ns), 8);
  Put(out, static_cast<std::uint64_t>(stamp.changed_ns), 8);
}

// Reads the file front to back; any read past its end fails the whole file.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t left() const { return bytes_.size() - at_; }

  std::uint64_t Number(int bytes) {
    // Once a read runs short, ok_ stays false and every later read yields 0 or empty text, so
    // callers can check ok() once after a series of reads.
    if (!Has(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    }
    at_ += static_cast<std::size_t>(bytes);
    return value;
  }

  std::string_view Text(std::size_t size) {
    if (!Has(size)) return {};
    const std::string_view text = bytes_.substr(at_, size);
    at_ += size;
    return text;
  }

  platform::FileStamp Stamp() {
    platform::FileStamp stamp;
    stamp.device = Number(8);
    stamp.inode.low = Number(8);
    stamp.inode.high = Number(8);
    stamp.size = static_cast<std::int64_t>(Number(8));
    stamp.modified_ns = static_cast<std::int64_t>(Number(8));
    stamp.changed_ns = static_cast<std::int64_t>(Number(8));
    return stamp;
  }

 private:
  bool Has(std::size_t size) {
    if (size > left()) ok_ = false;
    return ok_;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The files of a file whose frame (mark, version, checksum) holds, read from
// `reader` after the scope; `restore` null only checks them.
std::optional<std::string> ReadFiles(Reader& reader, std::uint64_t count,
                                     const std::function<void(const RememberedFile&)>* restore) {
  using Shape = InvoiceFileFacts::Shape;
  std::string_view previous_cnpj;
  std::optional<platform::FileStamp> previous;
  for (std::uint64_t i = 0; i < count; ++i) {
    RememberedFile file;
    file.stamp = reader.Stamp();
    const auto shape = reader.Number(1);
    const auto cnpj_size = reader.Number(2);
    // When the marker is used, no text is read and the CNPJ from the record before is reused.
    file.cnpj = cnpj_size == kSameCnpj ? previous_cnpj : reader.Text(cnpj_size);
    file.text = reader.Text(reader.Number(2));
    if (!reader.ok()) return "registro incompleto";
    // Shape values above kComparable are rejected before the cast to the enum.
    if (shape > static_cast<std::uint8_t>(Shape::kComparable)) return "registro inválido";
    file.shape = static_cast<Shape>(shape);
    const bool has_text = file.shape == Shape::kComparable || file.shape == Shape::kNotLoaded ||
                          file.shape == Shape::kFailed;
    // A stamp without a change time is never trusted, loaded or not.
    if ((cnpj_size == kSameCnpj && i == 0) || file.stamp.changed_ns == 0 ||
        file.cnpj.size() > kMaxKeptText || file.text.size() > kMaxKeptText ||
        (!has_text && !file.text.empty())) {
      return "registro inválido";
    }
    // Stamps must rise strictly, so two records with the same stamp are rejected as out of order.
    if (previous && !(*previous < file.stamp)) return "registros fora de ordem";
    previous = file.stamp;
    previous_cnpj = file.cnpj;
    if (restore) (*restore)(file);
  }
  return std::nullopt;
}

}  // namespace

SearchMemoryEncoder::SearchMemoryEncoder(const SearchMemoryScope& scope, std::uint64_t files) {
  bytes_ += kMark;
  Put(bytes_, kSearchMemoryVersion, 4);
  Put(bytes_, scope.volume, 8);
  PutText(bytes_, scope.emitter);
  Put(bytes_, scope.roots.size(), 1);
  for (const std::string& root : scope.roots) PutText(bytes_, root);
  Put(bytes_, files, 8);
}

void SearchMemoryEncoder::Add(const RememberedFile& file) {
  PutStamp(bytes_, file.stamp);
  Put(bytes_, static_cast<std::uint8_t>(file.shape), 1);
  // The first record always writes its CNPJ, matching the decoder's rejection of the marker on
  // record 0.
  if (!first_ && file.cnpj == previous_cnpj_) {
    Put(bytes_, kSameCnpj, 2);
  } else {
    PutText(bytes_, file.cnpj);
    previous_cnpj_ = file.cnpj;
  }
  first_ = false;
  PutText(bytes_, file.text);
}

std::string SearchMemoryEncoder::Finish() {
  // The checksum covers everything before it, mark and version included.
  Put(bytes_, Fnv1a(bytes_), 8);
  return std::move(bytes_);
}

std::optional<std::string> DecodeSearchMemory(
    std::string_view bytes, const SearchMemoryScope& expected,
    const std::function<void(const RememberedFile&)>& restore) {
  // 20 bytes at least: 8 for the mark, 4 for the version and 8 for the checksum.
  if (bytes.size() < kMark.size() + 4 + kChecksumBytes) return "arquivo truncado";
  if (bytes.substr(0, kMark.size()) != kMark) return "não é uma memória da pesquisa";
  Reader frame(bytes.substr(kMark.size()));
  const auto version = frame.Number(4);
  if (version != kSearchMemoryVersion) return "versão " + std::to_string(version);
  // The body is everything but the last 8 bytes, and the checksum is read from those 8.
  const std::string_view body = bytes.substr(0, bytes.size() - kChecksumBytes);
  Reader sum(bytes.substr(body.size()));
  if (sum.Number(8) != Fnv1a(body)) return "soma de verificação não confere";

  Reader reader(body.substr(kMark.size() + 4));
  SearchMemoryScope scope;
  scope.volume = reader.Number(8);
  scope.emitter = reader.Text(reader.Number(2));
  const auto roots = reader.Number(1);
  // The loop stops at the first short read; the single ok() check below reports it.
  for (std::uint64_t i = 0; i < roots && reader.ok(); ++i) {
    scope.roots.emplace_back(reader.Text(reader.Number(2)));
  }
  const std::uint64_t count = reader.Number(8);
  if (!reader.ok()) return "arquivo truncado";
  if (scope.volume != expected.volume) return "outro volume";
  if (scope.emitter != expected.emitter) return "outro emitente";
  if (scope.roots != expected.roots) return "outras pastas";
  // Each record takes at least 53 bytes, so a count beyond that is rejected before reading: with
  // 106 bytes left, a count of 3 fails.
  if (count > reader.left() / kFixedRecordBytes) return "registro incompleto";
  // Checked whole before a single file is handed over.
  Reader check = reader;
  if (auto failure = ReadFiles(check, count, nullptr)) return failure;
  if (check.left() != 0) return "bytes a mais no fim";
  // The result is ignored because these same bytes were just validated.
  ReadFiles(reader, count, &restore);
  return std::nullopt;
}

}  // namespace quorbin
