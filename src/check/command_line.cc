/*
 * Turns the argument list, without the program name, into a CommandLine: no argument runs the
 * agent, one argument must be a lone switch, and three must be --check with --lang and a language
 * in either order. Every other count or shape gives a usage error. The remaining functions pick
 * the check's language and build the version and usage texts.
 */
#include "check/command_line.h"

#include "support/version.h"

namespace quorbin {
namespace {

std::optional<Language> LanguageNamed(const std::string& name) {
  if (name == "pt") return Language::kPortuguese;
  if (name == "en") return Language::kEnglish;
  return std::nullopt;
}

CommandLine Mode(RunMode mode) {
  return {.mode = mode, .language = std::nullopt};
}

RunMode SingleSwitch(const std::string& argument) {
  if (argument == "--check") return RunMode::kCheck;
  if (argument == "--version") return RunMode::kVersion;
  if (argument == "--help" || argument == "-h" || argument == "/?") return RunMode::kHelp;
  return RunMode::kUsageError;
}

}  // namespace

// With three arguments, "--lang en --check" gives check_first false and lang 0, so the language is
// read from position 1 and position 2 must be --check. "--check --lang pt" reads the language from
// position 2. Two arguments, such as "--check --lang", are always a usage error.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  if (arguments.size() == 1) return Mode(SingleSwitch(arguments.front()));
  if (arguments.size() != 3) return Mode(RunMode::kUsageError);
  // --check --lang X, or --lang X --check.
  const bool check_first = arguments[0] == "--check";
  const std::size_t lang = check_first ? 1 : 0;
  // The index lang + 1 is at most 2, so it is in range once the size is known to be 3, even before
  // the layout is validated.
  const std::optional<Language> language = LanguageNamed(arguments[lang + 1]);
  if (arguments[lang] != "--lang" || !language || arguments[check_first ? 0 : 2] != "--check") {
    return Mode(RunMode::kUsageError);
  }
  return {.mode = RunMode::kCheck, .language = language};
}

Language CheckLanguage(const CommandLine& command, const std::string& user_locale) {
  // value_or takes its argument by value, so the locale's language is worked out even when --lang
  // named one, and only used when it did not.
  return command.language.value_or(LanguageOfLocale(user_locale));
}

std::string VersionText() {
  return std::string("quorbin_sync ") + kSyncVersion + "\n";
}

std::string HelpText() {
  return "Usage: quorbin_sync [--check [--lang pt|en] | --version | --help]\n"
         "\n"
         "Without an argument the agent starts: it uploads the terminal's pending\n"
         "closings and NFC-e invoices every two minutes, beside its log_sync.txt.\n"
         "\n"
         "  --check    report whether uploads could proceed on this terminal and\n"
         "             exit with 0 when they could, otherwise 1. Changes nothing:\n"
         "             no log line, no row update, no login; it may run beside a\n"
         "             running agent. On Windows the report also goes to check.txt\n"
         "             beside the executable.\n"
         "  --lang pt|en  the check's language: Portuguese or English. Without it\n"
         "             the report is in Portuguese when the user's language is\n"
         "             (a pt locale: LC_ALL, LC_MESSAGES, LANG; Windows: the user's\n"
         "             display language), else in English.\n"
         "  --version  print the version\n"
         "  --help     print this text\n";
}

}  // namespace quorbin
