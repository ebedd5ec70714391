// A library file as anyone may have copied it to a terminal: any bytes, read as
// PE or ELF headers before anything loads them. The input's first 8 bytes are
// the file's size as its folder entry claims it (little-endian), the rest its
// first bytes, of which the reader sees at most 64 KiB and never more than the
// file has, as when it reads a file; so a header that lies past the first
// 64 KiB of a large file is reached, as well as a file shorter than its headers
// say. Checks that a file said whole stays whole when it is longer, that a
// damaged file always gives a reason not to load it, and that the width is 32 or
// 64 or unknown.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "store/library_header.h"

namespace {

constexpr std::size_t kSizeBytes = 8;
constexpr std::size_t kHeadBytes = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSizeBytes) return 0;
  std::uint64_t file_size = 0;
  for (std::size_t i = kSizeBytes; i-- > 0;) file_size = (file_size << 8) | data[i];
  const std::string_view input(reinterpret_cast<const char*>(data) + kSizeBytes, size - kSizeBytes);
  const std::string_view head = input.substr(
      0, static_cast<std::size_t>(std::min<std::uint64_t>({input.size(), file_size, kHeadBytes})));
  const quorbin::LibraryHeader header = quorbin::ReadLibraryHeader(head, file_size);
  if (header.bits != 0 && header.bits != 32 && header.bits != 64) std::abort();
  if (header.format != quorbin::LibraryFormat::kUnknown && header.damage.empty()) {
    const std::uint64_t longer = file_size > std::numeric_limits<std::uint64_t>::max() - 4096
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : file_size + 4096;
    if (!quorbin::ReadLibraryHeader(head, longer).damage.empty()) std::abort();
  }
  for (const int bits : {32, 64}) {
    for (const auto system : {quorbin::LibraryFormat::kPe, quorbin::LibraryFormat::kElf}) {
      const std::string reason = quorbin::LibraryMismatch(header, bits, system);
      if (!header.damage.empty() && reason.empty()) std::abort();
    }
  }
  return 0;
}
