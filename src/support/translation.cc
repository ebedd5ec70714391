/*
 * Holds the report language for the whole process and translates English texts through the
 * built-in Portuguese catalogue. Placeholders %1 to %9 are filled after translation, so a
 * translation may reorder them.
 */
#include "support/translation.h"

#include <atomic>

#include "support/ascii_text.h"
#include "support/message_catalogue.h"
#include "support/report_catalogue.h"

namespace quorbin {
namespace {

// Atomic so that one thread can switch the language while others translate.
std::atomic<Language> report_language{Language::kEnglish};

const MessageCatalogue& PortugueseCatalogue() {
  // Parsed on the first Portuguese lookup only, then kept.
  static const MessageCatalogue catalogue(PortugueseCatalogueBytes());
  return catalogue;
}

// `text` with each "%1" to "%9" that has an argument replaced by it.
std::string Substitute(std::string_view text, std::initializer_list<std::string_view> arguments) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With one argument "a", "%1 of %2" becomes "a of %2": a digit past the argument count, %0 and
    // a lone % stay as written.
    const bool placeholder = text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' &&
                             text[i + 1] <= '9' &&
                             static_cast<std::size_t>(text[i + 1] - '0') <= arguments.size();
    if (!placeholder) {
      result += text[i];
      continue;
    }
    result += arguments.begin()[text[i + 1] - '1'];
    ++i;  // past the digit
  }
  return result;
}

}  // namespace

void SetReportLanguage(Language language) {
  report_language = language;
}

Language ReportLanguage() {
  return report_language;
}

std::string Tr(std::string_view english) {
  if (report_language == Language::kPortuguese) {
    if (const std::string* translation = PortugueseCatalogue().Find(english)) return *translation;
  }
  return std::string(english);
}

std::string TrFormat(std::string_view english, std::initializer_list<std::string_view> arguments) {
  return Substitute(Tr(english), arguments);
}

Language LanguageOfLocale(std::string_view locale) {
  // "pt" alone or followed by a territory, code set or modifier.
  const bool portuguese =
      EqualsIgnoringCase(locale.substr(0, 2), "pt") &&
      (locale.size() == 2 || std::string_view("_-.@").find(locale[2]) != std::string_view::npos);
  return portuguese ? Language::kPortuguese : Language::kEnglish;
}

}  // namespace quorbin
