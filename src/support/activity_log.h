// The activity log: one line per call, "[dd/mm/yyyy hh:nn:ss] : message", in
// "log_sync.txt" beside the executable. A message with line breaks becomes several
// lines, only the first stamped. The file keeps the encoding it was found in (a
// UTF-8 or UTF-16 byte-order mark, else the ANSI code page); a new file is ANSI.
// Every line ends in CR LF; the file is opened and closed for every line.
//
// Lines are appended, never rewritten: whatever the size of the log, a line
// costs the same in time and memory. The first line of the process, the line
// after a failed one and the line after the file changed size behind the log's
// back look at the file's first bytes (its mark) and a bounded tail (4 KiB, more
// only while it finds NULs), never at the whole. What a power cut or a full disk
// leaves at the end is mended there:
//   - a run of NUL units at the end (a size that grew while the data never
//     reached the disk; up to 1 MiB of it) and a trailing odd byte of a UTF-16
//     file are cut off (one truncate: a kill leaves the file cut or not);
//   - an unterminated last line gets its CR LF, a lone CR at the end its LF, in
//     the file's encoding, written together with the new line.
// Everything before the end is left as it is: breaks other than CR LF, a NUL or
// a torn character inside the log stay as they were written.
//
// WriteLog never fails: the time of the call becomes LastLogTime first, and any
// failure to write is swallowed (the line is lost, and so is a mend that failed
// with it: the next line looks at the end again). Only a regular file is opened:
// a pipe or a device under the log's name loses the line without waiting. The
// file is read and written through a FileIo (support/file_io.h), the system's
// unless the log is handed another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/clock.h"
#include "support/date_time.h"
#include "support/file_io.h"
#include "support/line_file.h"

namespace quorbin {

class ActivityLog {
 public:
  ActivityLog(std::filesystem::path file, const Clock& clock, FileIo& io = RealFileIo());

  // "log_sync.txt" in the executable directory.
  static std::filesystem::path DefaultPath();

  void WriteLog(std::string_view message) noexcept;

  DateTime LastLogTime() const { return last_log_time_; }
  void SetLastLogTime(DateTime moment) { last_log_time_ = moment; }

 private:
  void Write(DateTime now, std::string_view message);

  std::filesystem::path file_;
  const Clock& clock_;
  FileIo& io_;
  DateTime last_log_time_{};
  // Known once this process appended a whole line, together with the size it
  // left the file at; while both hold, the next line is appended without a look.
  std::optional<TextEncoding> encoding_;
  std::uintmax_t known_size_ = 0;
};

// "[dd/mm/yyyy hh:nn:ss] : " with the regional date and time separators.
std::string LogStamp(DateTime moment);

}  // namespace quorbin
