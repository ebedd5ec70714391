// The saved memory of the folder search: what is saved loads back file for
// file, and a file that does not hold whole, or was made for another volume,
// emitter or roots, is refused before a single file is handed over.
#include "sync/search_memory_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbin {
namespace {

using Shape = InvoiceFileFacts::Shape;

// One remembered file as the test compares it; the defaulted == lets whole vectors be compared.
struct SavedFile {
  platform::FileStamp stamp;
  Shape shape;
  std::string cnpj;
  std::string text;
  bool operator==(const SavedFile&) const = default;
};

// Decode always checks against this scope, so bytes encoded for another volume, emitter or roots
// must be refused.
const SearchMemoryScope kScope{0x1234, "12345678000190", {"/c/Validadas", "/c/Canceladas"}};

// Records in the order the decoder accepts, since swapping the first two is refused. Every Shape
// appears, and one text is exactly kMaxKeptText long, the longest allowed.
std::vector<SavedFile> SomeFiles() {
  return {
      {{1, {10}, 100, 5, 6}, Shape::kComparable, "12345678000190", "00001234"},
      {{1, {11}, 100, 5, 6}, Shape::kComparable, "12345678000190", "1235"},  // same CNPJ
      {{1, {12, 7}, 7, -5, 9}, Shape::kNotLoaded, "", "bad\r\nLine: 1\r\n<x"},
      {{1, {13}, 0, 0, 1}, Shape::kNotInvoice, "", ""},
      {{2, {1}, 9, 1, 2}, Shape::kFailed, "", std::string(kMaxKeptText, 'f')},
      {{2, {2}, 9, 1, 2}, Shape::kWithoutIde, "", ""},
      {{2, {3}, 9, 1, 3}, Shape::kComparable, "98765432000155", ""},
  };
}

// The file count is given to the encoder before the records are added.
std::string Encoded(const std::vector<SavedFile>& files, const SearchMemoryScope& scope = kScope) {
  SearchMemoryEncoder encoder(scope, files.size());
  for (const SavedFile& file : files) encoder.Add({file.stamp, file.shape, file.cnpj, file.text});
  return encoder.Finish();
}

struct Decoded {
  std::optional<std::string> discarded;
  std::vector<SavedFile> files;
};

// discarded holds the refusal reason; files gets each record as it is handed over.
Decoded Decode(std::string_view bytes) {
  Decoded decoded;
  decoded.discarded = DecodeSearchMemory(bytes, kScope, [&](const RememberedFile& file) {
    decoded.files.push_back(
        {file.stamp, file.shape, std::string(file.cnpj), std::string(file.text)});
  });
  return decoded;
}

// The checksum made anew, as a file written that way by another agent would
// carry it (64-bit FNV-1a over all before it).
std::string Resummed(std::string bytes) {
  // Standard 64-bit FNV-1a over every byte but the last 8, stored low byte first in those 8. The
  // input needs at least 8 bytes.
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  }
  for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(hash >> (8 * i));
  return bytes;
}

TEST(SearchMemoryFileTest, WhatIsSavedLoadsBackFileForFile) {
  // An empty list also loads back, with no reason and no files.
  const auto decoded = Decode(Encoded(SomeFiles()));
  EXPECT_EQ(decoded.discarded, std::nullopt);
  EXPECT_EQ(decoded.files, SomeFiles());
  EXPECT_EQ(Decode(Encoded({})).files.size(), 0u);
  EXPECT_EQ(Decode(Encoded({})).discarded, std::nullopt);
}

TEST(SearchMemoryFileTest, AFileCutShortOrWithAnyByteChangedIsRefusedWhole) {
  // Every prefix, the empty one included, and every one-bit flip must be refused before any record
  // reaches the callback.
  const std::string good = Encoded(SomeFiles());
  for (std::size_t size = 0; size < good.size(); ++size) {
    const auto decoded = Decode(good.substr(0, size));
    EXPECT_TRUE(decoded.discarded) << "cut to " << size;
    EXPECT_TRUE(decoded.files.empty()) << "cut to " << size;
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string changed = good;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const auto decoded = Decode(changed);
    EXPECT_TRUE(decoded.discarded) << "byte " << at;
    EXPECT_TRUE(decoded.files.empty()) << "byte " << at;
  }
}

TEST(SearchMemoryFileTest, EachReasonToRefuseAFileIsItsOwn) {
  const std::string good = Encoded(SomeFiles());
  // Sets one byte and sums again, so the checksum holds and the decoder reaches the check under
  // test.
  auto with = [&](std::size_t at, char byte) {
    std::string bytes = good;
    bytes[at] = byte;
    return Resummed(bytes);
  };
  std::vector<SavedFile> out_of_order = SomeFiles();
  std::swap(out_of_order[0], out_of_order[1]);
  std::vector<SavedFile> twice = SomeFiles();
  twice[1].stamp = twice[0].stamp;
  std::vector<SavedFile> text_without_room = SomeFiles();
  text_without_room[3].text = "text where the shape has none";
  std::vector<SavedFile> without_change_time = SomeFiles();
  // A stamp with changed_ns 0 is refused as an invalid record.
  without_change_time[2].stamp.changed_ns = 0;  // as FAT gives it: never trusted
  std::vector<SavedFile> too_long = SomeFiles();
  too_long[0].text = std::string(kMaxKeptText + 1, '1');
  // Where the count of files lies: mark, version, volume, emitter, roots.
  std::size_t count_at = 8 + 4 + 8 + 2 + kScope.emitter.size() + 1;
  for (const auto& root : kScope.roots) count_at += 2 + root.size();
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  // Writing 6 or 8 into the first count byte undercounts or overcounts the 7 files. A 1 at
  // count_at + 7 sets a high byte, so the count runs past the file.
  const Case cases[] = {
      {"empty", "", "arquivo truncado"},
      {"another kind of file", "QBSEARCX" + good.substr(8), "não é uma memória da pesquisa"},
      {"a newer agent's", with(8, 2), "versão 2"},
      {"a checksum that does not hold", good.substr(0, good.size() - 1) + "x",
       "soma de verificação não confere"},
      {"another volume", with(12, 0x35), "outro volume"},
      {"another emitter", Encoded(SomeFiles(), SearchMemoryScope{kScope.volume, "1", kScope.roots}),
       "outro emitente"},
      {"other roots", Encoded(SomeFiles(), SearchMemoryScope{kScope.volume, kScope.emitter, {}}),
       "outras pastas"},
      {"stamps out of order", Encoded(out_of_order), "registros fora de ordem"},
      {"one stamp twice", Encoded(twice), "registros fora de ordem"},
      {"a text where the shape has none", Encoded(text_without_room), "registro inválido"},
      {"a text longer than kept", Encoded(too_long), "registro inválido"},
      {"a stamp without a change time", Encoded(without_change_time), "registro inválido"},
      {"an unknown shape", with(count_at + 8 + 48, 9), "registro inválido"},
      {"fewer files than written", with(count_at, 6), "bytes a mais no fim"},
      {"more files than written", with(count_at, 8), "registro incompleto"},
      {"a count beyond the file", with(count_at + 7, 1), "registro incompleto"},
  };
  // Each case must give exactly its own reason and hand over no file.
  for (const Case& c : cases) {
    const auto decoded = Decode(c.bytes);
    EXPECT_EQ(decoded.discarded, c.reason) << c.name;
    EXPECT_TRUE(decoded.files.empty()) << c.name;
  }
}

}  // namespace
}  // namespace quorbin
