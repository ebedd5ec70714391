// What the agent was asked to do by its command line: run (no argument), check
// the terminal (--check, in the language --lang names, else the user's), print
// its version (--version) or its usage (--help). Anything else is a usage error:
// the usage goes to the error output and the process ends with kUsageErrorCode,
// so a mistyped switch never starts an agent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/translation.h"

namespace quorbin {

enum class RunMode { kAgent, kCheck, kVersion, kHelp, kUsageError };

inline constexpr int kUsageErrorCode = 2;

struct CommandLine {
  RunMode mode = RunMode::kAgent;
  // --lang pt or --lang en, before or after --check (and only with it).
  std::optional<Language> language;
};

// `arguments` without the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The check's language: the one asked for, else the one of the user's interface
// (`user_locale`, see platform/user_language.h).
Language CheckLanguage(const CommandLine& command, const std::string& user_locale);

// "quorbin_sync 1.2", one line.
std::string VersionText();
// The usage, several lines, each ending in "\n".
std::string HelpText();

}  // namespace quorbin
