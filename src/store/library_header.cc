/*
 * Inspects the first bytes of a shared library to tell its format (PE or ELF), its word size, its
 * processor, and whether the file is shorter than its own headers announce. It then words any
 * mismatch with the running agent as a translated phrase. ReadLibraryHeaderOfFile reads at most
 * the first 64 KiB along with the real file size, and ReadLibraryHeader dispatches on the leading
 * magic to ReadPe or ReadElf. These decode fields through Fields and keep the largest byte offset
 * the headers claim. LibraryMismatch checks the result in a fixed order: readability, format,
 * system, bits, machine, and finally damage.
 */
#include "store/library_header.h"
#include "support/translation.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quorbin {
namespace {

// Only this many leading bytes are read. A header or table beyond them is judged by the file size
// alone, or, for the PE header itself, reported as out of reach.
constexpr std::size_t kHeadBytes = 64 * 1024;

// Fields of `head` at `at` in the file's byte order; false past its end.
class Fields {
 public:
  Fields(std::string_view head, bool big_endian) : head_(head), big_endian_(big_endian) {}
  // Written as length <= size - at, after checking at <= size, so that a huge offset cannot wrap a
  // sum and pass the check.
  bool Has(std::uint64_t at, std::uint64_t length) const {
    return at <= head_.size() && length <= head_.size() - at;
  }
  // Callers check Has first, because Read does no bounds check itself. For little-endian it takes
  // bytes from last to first, so the bytes 4C 01 read with length 2 give 0x014C.
  std::uint64_t Read(std::uint64_t at, int length) const {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i) {
      const int index = big_endian_ ? i : length - 1 - i;
      value = (value << 8) | static_cast<unsigned char>(head_[at + index]);
    }
    return value;
  }

 private:
  std::string_view head_;
  bool big_endian_;
};

// Both numbers are plain decimal byte counts, for example "has 1280 bytes of the 1536".
std::string Truncated(std::uint64_t size, std::uint64_t needed) {
  return TrFormat("is truncated: it has %1 bytes of the %2 its headers announce",
                  {std::to_string(size), std::to_string(needed)});
}

// Where a table of `count` entries of `entry` bytes at `offset` ends; a 64-bit
// offset may put it past any number, which is said as the largest.
std::uint64_t TableEnd(std::uint64_t offset, std::uint64_t entry, std::uint64_t count) {
  std::uint64_t end = 0;
  // Callers pass 16-bit entry sizes and counts, so the product fits. Only the sum with a 64-bit
  // offset can wrap, and then the end is given as UINT64_MAX, which no file size reaches.
  if (__builtin_add_overflow(offset, entry * count, &end)) return UINT64_MAX;
  return end;
}

std::string Hex(std::uint64_t value) {
  char digits[16];
  // Sixteen hex digits hold any 64-bit value, so to_chars always fits here; the digits come out
  // lowercase.
  char* end = std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr;
  return "0x" + std::string(std::begin(digits), end);
}

// The names must equal those ProcessMachine returns, because LibraryMismatch compares the strings.
// An unlisted code yields a "machine 0x..." string that matches no process.
std::string PeMachine(std::uint64_t machine) {
  switch (machine) {
    case 0x14c:
      return "x86";
    case 0x8664:
      return "x86-64";
    case 0xAA64:
      return "ARM64";
    case 0x1c4:
      return "ARM";
    case 0x200:
      return "Itanium";
    default:
      return "machine " + Hex(machine);
  }
}

// Uses the same naming rule as PeMachine, but unlisted codes are shown in decimal.
std::string ElfMachine(std::uint64_t machine) {
  switch (machine) {
    case 3:
      return "x86";
    case 62:
      return "x86-64";
    case 183:
      return "ARM64";
    case 40:
      return "ARM";
    default:
      return "machine " + std::to_string(machine);
  }
}

LibraryHeader ReadPe(std::string_view head, std::uint64_t size) {
  LibraryHeader header;
  header.format = LibraryFormat::kPe;
  const Fields fields(head, false);
  // Below 64 bytes the MZ header, which holds the PE header offset at 0x3C, cannot be complete.
  if (size < 0x40) {
    header.damage = Truncated(size, 0x40);
    return header;
  }
  if (!fields.Has(0x3C, 4)) {
    header.damage = Tr("cannot be read whole");
    return header;
  }
  // The 4-byte little-endian offset of the PE signature, stored at 0x3C of the MZ header.
  const std::uint64_t nt = fields.Read(0x3C, 4);
  // The signature, the file header (20 bytes) and the optional header's magic.
  if (nt + 26 > size) {
    header.damage = Truncated(size, nt + 26);
    return header;
  }
  // Here the file is long enough but the header lies past the bytes read, so it cannot be checked.
  // The format is then reported as unknown rather than PE.
  if (!fields.Has(nt, 26)) {
    header.format = LibraryFormat::kUnknown;
    header.damage = Tr("its PE header lies beyond its first 64 KiB");
    return header;
  }
  if (head.substr(static_cast<std::size_t>(nt), 4) != std::string_view("PE\0\0", 4)) {
    header.format = LibraryFormat::kUnknown;
    header.damage = Tr("it is an MZ file without a PE header");
    return header;
  }
  // The file header fields follow the 4-byte signature: machine at +4, section count at +6, and
  // optional-header size at +20. The optional header itself starts 24 bytes in.
  header.machine = PeMachine(fields.Read(nt + 4, 2));
  const std::uint64_t sections = fields.Read(nt + 6, 2);
  const std::uint64_t optional_size = fields.Read(nt + 20, 2);
  const std::uint64_t optional = nt + 24;
  const std::uint64_t magic = fields.Read(optional, 2);
  // 0x10b marks a PE32 optional header and 0x20b a PE32+ one. Any other magic leaves bits unset
  // and keeps the format PE, with damage set.
  if (magic == 0x10b) {
    header.bits = 32;
  } else if (magic == 0x20b) {
    header.bits = 64;
  } else {
    header.damage = TrFormat("has an optional header of unknown kind (magic %1)", {Hex(magic)});
    return header;
  }
  // Every byte the headers and the sections take must be in the file.
  std::uint64_t needed = optional + optional_size + sections * 40;
  // SizeOfHeaders sits 60 bytes into the optional header. It is read only when the declared size
  // covers it and those bytes were read.
  if (optional_size >= 64 && fields.Has(optional + 60, 4)) {
    needed = std::max(needed, fields.Read(optional + 60, 4));  // SizeOfHeaders
  }
  const std::uint64_t table = optional + optional_size;
  // Each section entry is 40 bytes, with the raw size at +16 and the file pointer at +20. The loop
  // stops at the first entry past the bytes read. For example, a section at 0x400 of 0x200 bytes
  // needs 0x600, so a 0x500-byte file reports 1280 of 1536 bytes.
  for (std::uint64_t i = 0; i < sections && fields.Has(table + i * 40, 40); ++i) {
    const std::uint64_t raw_size = fields.Read(table + i * 40 + 16, 4);
    const std::uint64_t raw_pointer = fields.Read(table + i * 40 + 20, 4);
    // A section with no raw data takes no file bytes, so its pointer is ignored.
    if (raw_size) needed = std::max(needed, raw_pointer + raw_size);
  }
  if (needed > size) header.damage = Truncated(size, needed);
  return header;
}

LibraryHeader ReadElf(std::string_view head, std::uint64_t size) {
  LibraryHeader header;
  header.format = LibraryFormat::kElf;
  // The class and byte-order bytes (4 and 5) lie within the first 16.
  if (size < 16 || head.size() < 16) {
    header.damage = Truncated(size, 16);
    return header;
  }
  const int elf_class = head[4];
  const int data = head[5];
  // Class 1 means 32-bit with a 52-byte header, and class 2 means 64-bit with a 64-byte header.
  // Data 1 is little-endian and data 2 is big-endian; any other value stops here with bits unset.
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) {
    header.damage = Tr("has an ELF header of unknown kind");
    return header;
  }
  header.bits = elf_class == 1 ? 32 : 64;
  const bool wide = header.bits == 64;
  const std::uint64_t header_size = wide ? 64 : 52;
  if (size < header_size || head.size() < header_size) {
    header.damage = Truncated(size, header_size);
    return header;
  }
  const Fields fields(head, data == 2);
  header.machine = ElfMachine(fields.Read(18, 2));
  // Field offsets differ between the two classes. Table offsets are 8 bytes wide in 64-bit files
  // and 4 in 32-bit ones, while entry sizes and counts are 2 bytes in both.
  const std::uint64_t program_offset = wide ? fields.Read(0x20, 8) : fields.Read(0x1C, 4);
  const std::uint64_t program_entry = fields.Read(wide ? 0x36 : 0x2A, 2);
  const std::uint64_t program_count = fields.Read(wide ? 0x38 : 0x2C, 2);
  const std::uint64_t section_offset = wide ? fields.Read(0x28, 8) : fields.Read(0x20, 4);
  const std::uint64_t section_entry = fields.Read(wide ? 0x3A : 0x2E, 2);
  const std::uint64_t section_count = fields.Read(wide ? 0x3C : 0x30, 2);
  std::uint64_t needed = header_size;
  // A zero offset means the table is absent, so it adds nothing to the needed size.
  if (program_offset)
    needed = std::max(needed, TableEnd(program_offset, program_entry, program_count));
  if (section_offset)
    needed = std::max(needed, TableEnd(section_offset, section_entry, section_count));
  if (needed > size) header.damage = Truncated(size, needed);
  return header;
}

// Built field by field: GCC 12 warns on a designated initializer that leaves a
// member out.
LibraryHeader Unknown(const std::string& damage, bool readable = true) {
  LibraryHeader header;
  header.readable = readable;
  header.damage = damage;
  return header;
}

std::string SystemName(LibraryFormat format) {
  // Any format other than PE, including unknown, is named Linux.
  return format == LibraryFormat::kPe ? "Windows" : "Linux";
}

// Chosen by the architecture this agent is compiled for, and spelled the way PeMachine and
// ElfMachine spell their names.
std::string ProcessMachine(int process_bits) {
#if defined(__aarch64__) || defined(_M_ARM64)
  return process_bits == 64 ? "ARM64" : "ARM";
#else
  return process_bits == 64 ? "x86-64" : "x86";
#endif
}

}  // namespace

LibraryHeader ReadLibraryHeader(std::string_view head, std::uint64_t file_size) {
  // An empty file is caught first, since its head would match neither magic.
  if (file_size == 0) return Unknown(Tr("it is empty"));
  if (head.starts_with("MZ")) return ReadPe(head, file_size);
  if (head.starts_with("\x7F"
                       "ELF"))
    return ReadElf(head, file_size);
  return Unknown(Tr("it starts with neither a PE nor an ELF header"));
}

LibraryHeader ReadLibraryHeaderOfFile(const std::filesystem::path& path) {
  std::error_code error;
  // The size comes from the file system, not from the bytes read. This lets ReadPe and ReadElf
  // tell a short file apart from a header that lies past the bytes read.
  const std::uint64_t size = std::filesystem::file_size(path, error);
  std::ifstream file(path, std::ios::binary);
  // Only this path clears readable, and LibraryMismatch then reports this damage text as it is.
  if (error || !file) return Unknown(Tr("cannot be read"), false);
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)), '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  // gcount trims the buffer when the read returned fewer bytes than the file size promised.
  head.resize(static_cast<std::size_t>(file.gcount()));
  return ReadLibraryHeader(head, size);
}

std::string LibraryMismatch(const LibraryHeader& header, int process_bits, LibraryFormat system) {
  // The order makes the most basic mismatch the one reported. For example, an empty file checked
  // for Linux gives "is not a Linux library (it is empty)" before bits or machine are looked at.
  if (!header.readable) return header.damage;
  if (header.format == LibraryFormat::kUnknown) {
    return TrFormat(
        "is not a %1 library (%2)",
        {SystemName(system), header.damage.empty() ? Tr("of unknown format") : header.damage});
  }
  if (header.format != system) {
    return TrFormat("is a %1 library, not a %2 one",
                    {SystemName(header.format), SystemName(system)});
  }
  // Bits of 0 and an empty machine mean "not determined", and each skips its check.
  if (header.bits && header.bits != process_bits) {
    return TrFormat("is a %1-bit library; this agent is %2-bit",
                    {std::to_string(header.bits), std::to_string(process_bits)});
  }
  if (!header.machine.empty() && header.machine != ProcessMachine(process_bits)) {
    return TrFormat("is a library for %1 processors; this agent is %2",
                    {header.machine, ProcessMachine(process_bits)});
  }
  // Damage such as truncation is reported only once everything else matches; it is empty when
  // nothing was found wrong.
  return header.damage;
}

}  // namespace quorbin
