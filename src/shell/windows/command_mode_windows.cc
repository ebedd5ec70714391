/*
 * Runs the modes that need no agent and writes their text where the user can see it. Each write
 * finds its handle through ParentOutput, which tries once per process to attach to the parent's
 * console. Write then sends wide characters to a console, or UTF-8 bytes to a file or pipe. Check
 * shows the report first and only then writes check.txt.
 */
#include "shell/windows/command_mode_windows.h"

#include <windows.h>

#include <string>

#include "check/terminal_check.h"
#include "platform/executable.h"
#include "platform/user_language.h"
#include "platform/windows/com_windows.h"
#include "platform/windows/wide_text_windows.h"
#include "support/line_file.h"
#include "support/translation.h"

namespace quorbin {
namespace {

// The attach is tried only on the first call, since it is a function-local static. When no
// standard handle was given and the attach worked, the console's output buffer is opened by name.
HANDLE ParentOutput(DWORD which) {
  static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  HANDLE handle = GetStdHandle(which);
  if ((!handle || handle == INVALID_HANDLE_VALUE) && attached) {
    handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  }
  return handle;
}

// A console gets wide characters; a file or a pipe gets the UTF-8 bytes.
void Write(DWORD which, const std::string& utf8) {
  const HANDLE handle = ParentOutput(which);
  if (!handle || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  // A handle counts as a console only when it is a character device that also answers
  // GetConsoleMode. A redirected file or pipe fails that test and gets the bytes below.
  if (GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
    const std::wstring wide = platform::WideFromUtf8(utf8);
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

int Check(const CommandLine& command) {
  SetReportLanguage(CheckLanguage(command, platform::UserInterfaceLocale()));
  platform::EnsureComApartment();  // the fingerprint asks WMI
  const CheckReport report = CheckThisTerminal();
  std::string text;
  for (const std::string& line : report.lines) text += line + "\r\n";
  Write(STD_OUTPUT_HANDLE, text);
  // A failed check.txt adds one line on standard error and leaves the exit code as the report set
  // it.
  try {
    WriteLineFile(platform::ExecutableDirectory() / "check.txt",
                  {.lines = report.lines, .encoding = TextEncoding::kUtf8});
  } catch (const std::exception& failure) {
    Write(STD_ERROR_HANDLE, std::string("check.txt: ") + failure.what() + "\r\n");
  }
  return report.uploads_can_proceed ? 0 : 1;
}

}  // namespace

int RunCommandMode(const CommandLine& command) {
  switch (command.mode) {
    case RunMode::kCheck:
      return Check(command);
    case RunMode::kVersion:
      Write(STD_OUTPUT_HANDLE, VersionText());
      return 0;
    case RunMode::kHelp:
      Write(STD_OUTPUT_HANDLE, HelpText());
      return 0;
    case RunMode::kAgent:
    case RunMode::kUsageError:
      break;
  }
  // A usage error, and kAgent, which callers do not pass here, print the help on standard error
  // and return the usage-error code.
  Write(STD_ERROR_HANDLE, HelpText());
  return kUsageErrorCode;
}

}  // namespace quorbin
