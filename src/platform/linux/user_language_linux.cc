/*
 * Gives the first set, non-empty value of LC_ALL, LC_MESSAGES or LANG, in that order, or an empty
 * string.
 */
#include "platform/user_language.h"

#include <cstdlib>

namespace quorbin::platform {

std::string UserInterfaceLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace quorbin::platform
