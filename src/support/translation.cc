#include "support/translation.h"

#include <atomic>
#include <cctype>

#include "support/message_catalogue.h"
#include "support/report_catalogue.h"

namespace quorbin {
namespace {

std::atomic<Language> report_language{Language::kEnglish};

const MessageCatalogue& PortugueseCatalogue() {
  static const MessageCatalogue catalogue(PortugueseCatalogueBytes());
  return catalogue;
}

std::string Substitute(std::string text, std::initializer_list<std::string_view> arguments) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t number =
        i + 1 < text.size() && text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9'
            ? static_cast<std::size_t>(text[i + 1] - '0')
            : 0;
    if (number == 0 || number > arguments.size()) {
      result += text[i];
      continue;
    }
    result += *(arguments.begin() + (number - 1));
    ++i;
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
  const bool portuguese = locale.size() >= 2 &&
                          std::tolower(static_cast<unsigned char>(locale[0])) == 'p' &&
                          std::tolower(static_cast<unsigned char>(locale[1])) == 't' &&
                          (locale.size() == 2 || locale[2] == '_' || locale[2] == '-' ||
                           locale[2] == '.' || locale[2] == '@');
  return portuguese ? Language::kPortuguese : Language::kEnglish;
}

}  // namespace quorbin
