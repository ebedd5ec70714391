#include "support/activity_log.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

#include "platform/executable.h"
#include "platform/local_time.h"
#include "support/failure.h"

namespace quorbin {
namespace {

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The lines that one message adds: every break (CR LF, a lone CR or LF) ends a
// line, a trailing break leaves an empty line, and the first NUL ends the text.
std::vector<std::string> MessageLines(DateTime now, std::string_view message) {
  message = message.substr(0, message.find('\0'));
  std::string text = LogStamp(now);
  text += message;
  text += "\r\n";
  return SplitLines(text);
}

std::string EncodeLines(const std::vector<std::string>& lines, TextEncoding encoding) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return EncodeText(text, encoding);
}

// How much of the log's end is looked at: a first look, doubled up to the widest
// while all it finds is NULs, up to the longest run of NULs that is cut.
constexpr std::size_t kFirstLook = 4 << 10;
constexpr std::size_t kWidestLook = 64 << 10;
constexpr std::uintmax_t kLongestNulRun = 1 << 20;

std::string ReadRange(FileIo& io, const std::filesystem::path& file, std::uintmax_t offset,
                      std::size_t length) {
  auto read = io.ReadRange(file, offset, length);
  if (read.error) throw std::system_error(read.error, "cannot read the log");
  // A file cut behind the log's back: the next line looks again.
  if (read.bytes.size() != length) throw Failure("The log changed while it was read.");
  return std::move(read.bytes);
}

bool IsUtf16(TextEncoding encoding) {
  return encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
}

// The value of the last code unit of `bytes`, which hold whole units.
unsigned LastUnit(std::string_view bytes, TextEncoding encoding) {
  const auto last = static_cast<unsigned char>(bytes.back());
  if (!IsUtf16(encoding)) return last;
  const auto before = static_cast<unsigned char>(bytes[bytes.size() - 2]);
  return encoding == TextEncoding::kUtf16Le ? (last << 8) | before : (before << 8) | last;
}

// The length of `bytes` without the NUL units at their end.
std::size_t WithoutTrailingNuls(std::string_view bytes, std::size_t unit) {
  std::size_t length = bytes.size();
  while (length >= unit &&
         bytes.substr(length - unit, unit).find_first_not_of('\0') == std::string_view::npos) {
    length -= unit;
  }
  return length;
}

// The end of an existing log as the next line needs it: where its text ends
// and the break that text still lacks, in the file's encoding.
struct LogEnd {
  TextEncoding encoding = TextEncoding::kAnsi;
  std::uintmax_t text_end = 0;
  std::string missing_break;
};

// Reads the byte-order mark and a bounded tail: a trailing odd byte of UTF-16
// and a run of NUL units (up to kLongestNulRun) lie beyond the text's end.
LogEnd FindLogEnd(FileIo& io, const std::filesystem::path& file, std::uintmax_t size) {
  LogEnd end;
  std::size_t mark = 0;
  end.encoding = DetectEncoding(ReadRange(io, file, 0, std::min<std::uintmax_t>(size, 3)), &mark);
  const std::size_t unit = IsUtf16(end.encoding) ? 2 : 1;
  end.text_end = size - (size - mark) % unit;
  std::optional<unsigned> last;
  for (std::size_t look = kFirstLook; !last && end.text_end > mark;
       look = std::min(2 * look, kWidestLook)) {
    if (size - end.text_end >= kLongestNulRun) break;
    // `look` is even, so the range starts on a whole unit.
    const std::uintmax_t from = end.text_end - std::min<std::uintmax_t>(end.text_end - mark, look);
    const std::string bytes = ReadRange(io, file, from, end.text_end - from);
    const std::size_t text = WithoutTrailingNuls(bytes, unit);
    end.text_end = from + text;
    if (text > 0) last = LastUnit(std::string_view(bytes).substr(0, text), end.encoding);
  }
  if (end.text_end > mark && last != '\n') {
    end.missing_break = EncodeText(last == '\r' ? "\n" : "\r\n", end.encoding);
  }
  return end;
}

// The end of the log that the next line follows, a torn end cut off first; none
// when the log's name holds something other than a regular file. The end this
// process left (`known`, at `known_size`) is trusted while the size is the same.
std::optional<LogEnd> EndToAppendAt(FileIo& io, const std::filesystem::path& file,
                                    std::optional<TextEncoding> known, std::uintmax_t known_size) {
  // One status call for the usual case: the size of a regular file is only
  // known when that is what the log is.
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) {
    // A pipe or device under the log's name would make the open wait, and a log
    // whose size cannot be told cannot be kept. Only a missing log is created.
    const auto type = std::filesystem::status(file, error).type();
    if (type != std::filesystem::file_type::not_found) return std::nullopt;
    return LogEnd{};
  }
  if (known && size == known_size) return LogEnd{*known, size, {}};
  LogEnd end = FindLogEnd(io, file, size);
  if (end.text_end < size) {
    if (const auto cut = io.Truncate(file, end.text_end)) {
      throw std::system_error(cut, "cannot cut the log");
    }
  }
  return end;
}

}  // namespace

std::string LogStamp(DateTime moment) {
  const auto& regional = platform::CurrentRegionalSettings();
  const CivilTime c = moment.ToCivil();
  char year[16];
  std::snprintf(year, sizeof year, "%04d", c.year);
  std::string stamp;
  stamp.reserve(32);
  stamp += '[';
  stamp += TwoDigits(c.day);
  stamp += regional.date_separator;
  stamp += TwoDigits(c.month);
  stamp += regional.date_separator;
  stamp += year;
  stamp += ' ';
  stamp += TwoDigits(c.hour);
  stamp += regional.time_separator;
  stamp += TwoDigits(c.minute);
  stamp += regional.time_separator;
  stamp += TwoDigits(c.second);
  stamp += "] : ";
  return stamp;
}

ActivityLog::ActivityLog(std::filesystem::path file, const Clock& clock, FileIo& io)
    : file_(std::move(file)), clock_(clock), io_(io) {}

std::filesystem::path ActivityLog::DefaultPath() {
  return platform::ExecutableDirectory() / "log_sync.txt";
}

void ActivityLog::WriteLog(std::string_view message) noexcept {
  try {
    const DateTime now = clock_.Now();
    last_log_time_ = now;
    Write(now, message);
  } catch (const std::exception&) {
    // A line that cannot be written is lost; the caller carries on.
  }
}

void ActivityLog::Write(DateTime now, std::string_view message) {
  const auto lines = MessageLines(now, message);
  const auto end = EndToAppendAt(io_, file_, encoding_, known_size_);
  if (!end) return;
  const std::string bytes = end->missing_break + EncodeLines(lines, end->encoding);
  encoding_.reset();  // until the line is known to be whole: a part may be there
  if (const auto appended = io_.AppendAll(file_, bytes)) {
    throw std::system_error(appended, "cannot append to the log");
  }
  encoding_ = end->encoding;
  known_size_ = end->text_end + bytes.size();
}

}  // namespace quorbin
