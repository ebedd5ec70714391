// The technician's language for the texts of the terminal check. Report texts are
// written in English in the code, marked with Tr or TrFormat; their Brazilian
// Portuguese lives in the catalogue po/pt_BR.po (GNU gettext's format, edited
// with any PO editor), which the build compiles with msgfmt and builds into the
// executable. English is the language until a process chooses another; a text
// the catalogue lacks stays in English. Texts from elsewhere (the system's,
// drivers', the server's words, paths) are never passed through Tr.
//
// The language is process-wide, like gettext's own: only the check chooses it,
// once, before it writes anything, so the agent's log is never translated.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorbin {

enum class Language { kEnglish, kPortuguese };

void SetReportLanguage(Language language);
Language ReportLanguage();

// `english` in the report language.
std::string Tr(std::string_view english);
// Tr, then "%1" to "%9" replaced by the arguments in order (the translation may
// move them). A placeholder without an argument stays as it is.
std::string TrFormat(std::string_view english, std::initializer_list<std::string_view> arguments);

// The language a locale or language name asks for: Portuguese for any "pt" one
// ("pt_BR.UTF-8", "pt-BR", "pt", "PT_pt"), English for everything else ("C",
// "POSIX", "en_US.UTF-8", empty).
Language LanguageOfLocale(std::string_view locale);

}  // namespace quorbin
