// The search's memory of files in a file beside the log, so that the first
// search after a restart costs what a repeated one does.
//
// The file holds, in this order: a mark ("QBSEARCH") and the format version;
// what the memory was made for (SearchMemoryScope: the volume of the NFC-e
// folder, the emitter's CNPJ, the four search roots as resolved); the number of
// files and each file, sorted by stamp, one per stamp: its whole stamp (48
// bytes), the shape of its facts (1 byte), the emitter's CNPJ (2 bytes of length,
// or "as the file before", then the text) and the cNF or the failure's message
// (2 bytes of length, then the text); last a 64-bit FNV-1a checksum over all
// that comes before it. About 53 bytes per file besides its texts (an invoice's
// cNF is 8 digits, its CNPJ written only when it differs from the file
// before's): about what the memory holds in the process.
//
// DecodeSearchMemory accepts a file only when all of it holds: its length, mark,
// version, checksum, scope, every record (a known shape, a stamp with a change
// time, texts no longer than the memory keeps, stamps in strictly rising order)
// and nothing after the
// checksum. Otherwise it gives the reason (in the words of the log line) and
// hands over no file at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "sync/invoice_file_facts.h"

namespace quorbin {

inline constexpr std::uint32_t kSearchMemoryVersion = 1;
// A file larger than this is not read: far beyond the memory of any terminal's
// tree (about 70 bytes per file).
inline constexpr std::size_t kMaxSearchMemoryBytes = std::size_t{64} << 20;

struct SearchMemoryScope {
  std::uint64_t volume = 0;
  std::string emitter;
  std::vector<std::string> roots;

  bool operator==(const SearchMemoryScope&) const = default;
};

// Appends the files one by one, in rising order of stamp.
class SearchMemoryEncoder {
 public:
  SearchMemoryEncoder(const SearchMemoryScope& scope, std::uint64_t files);
  void Add(const RememberedFile& file);
  // The whole file, its checksum appended.
  std::string Finish();

 private:
  std::string bytes_;
  std::string previous_cnpj_;
  bool first_ = true;
};

// Hands every file of `bytes` to `restore`, in order, when the whole file
// holds and was made for `expected`; otherwise the reason it was discarded.
std::optional<std::string> DecodeSearchMemory(
    std::string_view bytes, const SearchMemoryScope& expected,
    const std::function<void(const RememberedFile&)>& restore);

}  // namespace quorbin
