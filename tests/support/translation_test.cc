// The report texts' language: which locale names ask for Portuguese, the
// catalogue built into the executable (each translation keeps its text's
// placeholders), a damaged catalogue that gives nothing rather than a part, and
// the placeholders filled in either language.
#include "support/translation.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/message_catalogue.h"
#include "support/report_catalogue.h"

namespace quorbin {
namespace {

// Sets the report language for as long as the object lives and puts English back when it is
// destroyed, so a Portuguese test does not leave later tests in Portuguese, even if it returns
// early.
class ReportLanguageScope {
 public:
  explicit ReportLanguageScope(Language language) { SetReportLanguage(language); }
  ~ReportLanguageScope() { SetReportLanguage(Language::kEnglish); }
};

TEST(TranslationTest, PortugueseForEveryPtLocaleAndEnglishForTheRest) {
  // Matching ignores case ("PT_pt"). It also needs "pt" to stand alone or be followed by a
  // separator, so "p", "ptx_XX" and the empty name stay English.
  const struct {
    const char* locale;
    Language expected;
  } cases[] = {
      {"pt_BR.UTF-8", Language::kPortuguese},
      {"pt_BR", Language::kPortuguese},
      {"pt-BR", Language::kPortuguese},
      {"pt", Language::kPortuguese},
      {"PT_pt.ISO-8859-1", Language::kPortuguese},
      {"pt@euro", Language::kPortuguese},
      {"C", Language::kEnglish},
      {"POSIX", Language::kEnglish},
      {"C.UTF-8", Language::kEnglish},
      {"en_US.UTF-8", Language::kEnglish},
      {"", Language::kEnglish},
      {"p", Language::kEnglish},
      {"ptx_XX", Language::kEnglish},
      {"es_ES.UTF-8", Language::kEnglish},
  };
  // The locale is streamed with each failure, so the output names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.expected) << c.locale;
}

// Gathers every "%1" to "%9" in a multiset, so counts matter: "%1 %1" and "%1" differ. The pattern
// takes one digit, so "%10" counts as "%1".
std::multiset<std::string> Placeholders(const std::string& text) {
  std::multiset<std::string> found;
  const std::regex placeholder("%[1-9]");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

TEST(TranslationTest, TheBuiltInCatalogueKeepsEachTextsPlaceholders) {
  const MessageCatalogue catalogue(PortugueseCatalogueBytes());
  ASSERT_GT(catalogue.size(), 0u);
  // Each translation must carry exactly its English key's placeholders and no newline.
  for (const auto& [english, portuguese] : catalogue.entries()) {
    EXPECT_EQ(Placeholders(portuguese), Placeholders(english)) << english;
    EXPECT_EQ(portuguese.find('\n'), std::string::npos) << english;
  }
}

TEST(TranslationTest, ADamagedCatalogueGivesNoTranslationRatherThanAPart) {
  const std::string_view whole = PortugueseCatalogueBytes();
  const std::size_t entries = MessageCatalogue(whole).size();
  // Every cut from empty to one byte short of whole must load none or all of the entries, never
  // some.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const std::size_t kept = MessageCatalogue(whole.substr(0, length)).size();
    EXPECT_TRUE(kept == 0 || kept == entries) << "cut at " << length;
  }
  std::string other_magic(whole);
  // A changed first byte must reject the whole catalogue.
  other_magic[0] = 'x';
  EXPECT_EQ(MessageCatalogue(other_magic).size(), 0u);
  std::string huge_count(whole);
  // Overwriting bytes 8 to 11 with 0xff must also leave the catalogue with no entries.
  huge_count[8] = huge_count[9] = huge_count[10] = huge_count[11] = '\xff';
  EXPECT_EQ(MessageCatalogue(huge_count).size(), 0u);
}

TEST(TranslationTest, TextsInTheLanguageChosenWithTheirValuesFilledIn) {
  EXPECT_EQ(Tr("uploads can proceed"), "uploads can proceed");
  EXPECT_EQ(TrFormat("%1 (NOT writable)", {"/opt/quorbin"}), "/opt/quorbin (NOT writable)");
  EXPECT_EQ(Tr("a text no catalogue holds"), "a text no catalogue holds");
  // The scope lasts to the end of the test. Text with no entry in the catalogue comes back
  // unchanged in either language.
  const ReportLanguageScope portuguese(Language::kPortuguese);
  EXPECT_EQ(Tr("uploads can proceed"), "envios podem prosseguir");
  EXPECT_EQ(TrFormat("%1 (NOT writable)", {"/opt/quorbin"}),
            "/opt/quorbin (SEM permissão de escrita)");
  EXPECT_EQ(Tr("a text no catalogue holds"), "a text no catalogue holds");
  // A value that looks like a placeholder is not filled in again.
  EXPECT_EQ(TrFormat("%1 (NOT writable)", {"C:\\%2"}), "C:\\%2 (SEM permissão de escrita)");
}

}  // namespace
}  // namespace quorbin
