/*
 * Parses a gettext .mo image into a map from original text to translated text. Start settles the
 * byte order by checking the magic number both ways. MoReader then reads 32-bit words and (length,
 * offset) table entries with bounds checks. The constructor takes the count and both table offsets
 * from the header and walks the two tables in step. An entry out of bounds empties the map.
 */
#include "support/message_catalogue.h"

#include <cstdint>
#include <optional>

namespace quorbin {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;

// The header's and the tables' words, in the byte order the magic number shows.
class MoReader {
 public:
  explicit MoReader(std::string_view bytes) : bytes_(bytes) {}

  // Little-endian is tried first; with fewer than four bytes, both tries fail.
  bool Start() {
    const auto little = Word(0, false);
    if (little == kMagic) return true;
    big_endian_ = true;
    return Word(0, true) == kMagic;
  }
  std::optional<std::uint32_t> At(std::size_t offset) const { return Word(offset, big_endian_); }
  // The string that table entry `index` at `table` describes (length, offset).
  std::optional<std::string_view> String(std::uint32_t table, std::uint32_t index) const {
    // Computed in size_t, so a large index cannot wrap around the 32-bit table offset.
    const std::size_t entry = static_cast<std::size_t>(table) + 8u * index;
    const auto length = At(entry);
    const auto offset = At(entry + 4);
    // offset is checked against the size before length is compared with what lies after it, so
    // neither comparison can overflow.
    if (!length || !offset || *offset > bytes_.size() || *length > bytes_.size() - *offset) {
      return std::nullopt;
    }
    return bytes_.substr(*offset, *length);
  }

 private:
  std::optional<std::uint32_t> Word(std::size_t offset, bool big_endian) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<unsigned char>(bytes_[offset + (big_endian ? i : 3 - i)]);
      word = (word << 8) | byte;
    }
    return word;
  }

  std::string_view bytes_;
  bool big_endian_ = false;
};

}  // namespace

MessageCatalogue::MessageCatalogue(std::string_view mo_bytes) {
  MoReader reader(mo_bytes);
  if (!reader.Start()) return;
  const auto count = reader.At(8);
  const auto originals = reader.At(12);
  const auto translations = reader.At(16);
  if (!count || !originals || !translations) return;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto original = reader.String(*originals, i);
    const auto translation = reader.String(*translations, i);
    if (!original || !translation) {
      translations_.clear();  // a damaged catalogue is no catalogue
      return;
    }
    // The header (an empty original) and untranslated entries give nothing.
    if (original->empty() || translation->empty()) continue;
    // emplace keeps the first of any duplicate originals.
    translations_.emplace(std::string(*original), std::string(*translation));
  }
}

const std::string* MessageCatalogue::Find(std::string_view original) const {
  // The returned pointer stays valid as long as the catalogue lives.
  const auto found = translations_.find(std::string(original));
  return found == translations_.end() ? nullptr : &found->second;
}

}  // namespace quorbin
