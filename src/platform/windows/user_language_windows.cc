/*
 * Names the user's interface language as a locale name, or gives an empty string when the system
 * finds no name for it.
 */
#include "platform/user_language.h"

#include <windows.h>

#include "platform/windows/wide_text_windows.h"

namespace quorbin::platform {

std::string UserInterfaceLocale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return {};
  return Utf8FromWide(name);
}

}  // namespace quorbin::platform
