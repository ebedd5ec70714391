// The log's summary for the check: which lines count as a pass start, a send
// and a refusal, and which refusals are "since then".
#include "check/log_summary.h"

#include <gtest/gtest.h>

#include "check/command_line.h"

namespace quorbin {
namespace {

// Each case gives the log lines, the whole line expected as the last send (stamp included) and how
// many refusals follow that send. A closing sent and an invoice cancelled on the server both count
// as sends, and with no send at all every refusal counts.
TEST(LogSummaryTest, RefusalsAreThoseAfterTheLastSendOfAnyKind) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> last_sent;
    std::size_t refusals;
  };
  // A stamped refusal line. The last case uses the same text without the bracketed stamp, and
  // there it is not counted.
  const std::string refused = "[01/02/2026 10:00:05] : Erro ao enviar Post JSON:HTTP/1.1 500 X. ";
  const Case cases[] = {
      {"empty log", {}, std::nullopt, 0},
      {"never sent: every refusal", {refused, refused}, std::nullopt, 2},
      {"closing sent",
       {refused, "[01/02/2026 10:00:06] : Fechamento numero 12 enviado.", refused},
       "[01/02/2026 10:00:06] : Fechamento numero 12 enviado.",
       1},
      {"cancelled invoice sent",
       {refused, "[01/02/2026 10:00:07] : Nota numero 5 cancelada no servidor."},
       "[01/02/2026 10:00:07] : Nota numero 5 cancelada no servidor.",
       0},
      {"an answer other than 200 is no send",
       {"[01/02/2026 10:00:08] : Fechamento numero 12 Erro: HTTP/1.1 202 Accepted", refused},
       std::nullopt,
       1},
      {"unstamped continuation lines are ignored",
       {"Nota numero 5 enviada.", "Erro ao enviar Post JSON:HTTP/1.1 500 X. "},
       std::nullopt,
       0},
  };
  // Each failure carries the case name, so a failing row can be told apart from the others.
  for (const Case& c : cases) {
    const LogSummary summary = SummarizeLog(c.lines);
    EXPECT_EQ(summary.last_sent, c.last_sent) << c.name;
    EXPECT_EQ(summary.refusals.size(), c.refusals) << c.name;
  }
}

// The two pass starts differ only in the separator inside their version text. The later one's
// stamp wins, returned without brackets, and the line after it is no pass start.
TEST(LogSummaryTest, LastPassStartIsTheStampWhateverTheDecimalSeparator) {
  const LogSummary summary = SummarizeLog({
      "[01/02/2026 10:00:00] : Iniciando processo de sincronia... Vers\xC3\xA3o v1,2",
      "[01/02/2026 10:02:00] : Iniciando processo de sincronia... Vers\xC3\xA3o v1.2",
      "[01/02/2026 10:02:01] : Banco de dados - Firebird",
  });
  EXPECT_EQ(summary.last_pass_start, "01/02/2026 10:02:00");
}

// The rows show these rules. No argument runs the agent, and only one mode switch is allowed. "/?"
// also asks for help. --lang takes only pt or en, only beside --check, in either order and only
// once. A single dash, an empty argument or a --lang with no value is a usage error, and a usage
// error carries no language.
TEST(CommandLineTest, OnlyOneKnownSwitchSelectsAModeAndTheCheckMayNameItsLanguage) {
  const std::optional<Language> pt = Language::kPortuguese;
  const std::optional<Language> en = Language::kEnglish;
  const struct {
    std::vector<std::string> arguments;
    RunMode mode;
    std::optional<Language> language;
  } cases[] = {
      {{}, RunMode::kAgent, {}},
      {{"--check"}, RunMode::kCheck, {}},
      {{"--version"}, RunMode::kVersion, {}},
      {{"--help"}, RunMode::kHelp, {}},
      {{"/?"}, RunMode::kHelp, {}},
      {{"--check", "--lang", "pt"}, RunMode::kCheck, pt},
      {{"--check", "--lang", "en"}, RunMode::kCheck, en},
      {{"--lang", "pt", "--check"}, RunMode::kCheck, pt},
      {{"--check", "--version"}, RunMode::kUsageError, {}},
      {{"--check", "--lang"}, RunMode::kUsageError, {}},
      {{"--check", "--lang", "es"}, RunMode::kUsageError, {}},
      {{"--check", "--lang", "pt_BR"}, RunMode::kUsageError, {}},
      {{"--version", "--lang", "pt"}, RunMode::kUsageError, {}},
      {{"--lang", "pt"}, RunMode::kUsageError, {}},
      {{"--check", "--lang", "pt", "--lang", "en"}, RunMode::kUsageError, {}},
      {{"--check", "pt", "--lang"}, RunMode::kUsageError, {}},
      {{"-check"}, RunMode::kUsageError, {}},
      {{""}, RunMode::kUsageError, {}},
  };
  for (const auto& c : cases) {
    const CommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.mode, c.mode) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(command.language, c.language) << ::testing::PrintToString(c.arguments);
  }
}

// A language named on the command line wins over the locale. Without one, pt_BR.UTF-8 gives
// Portuguese, while C and an empty locale give English.
TEST(CommandLineTest, TheCheckTakesTheLanguageAskedForElseTheUsers) {
  const CommandLine plain{.mode = RunMode::kCheck, .language = std::nullopt};
  EXPECT_EQ(CheckLanguage(plain, "pt_BR.UTF-8"), Language::kPortuguese);
  EXPECT_EQ(CheckLanguage(plain, "C"), Language::kEnglish);
  EXPECT_EQ(CheckLanguage(plain, ""), Language::kEnglish);
  const CommandLine english{.mode = RunMode::kCheck, .language = Language::kEnglish};
  EXPECT_EQ(CheckLanguage(english, "pt_BR.UTF-8"), Language::kEnglish);
  const CommandLine portuguese{.mode = RunMode::kCheck, .language = Language::kPortuguese};
  EXPECT_EQ(CheckLanguage(portuguese, "en_US.UTF-8"), Language::kPortuguese);
}

}  // namespace
}  // namespace quorbin
