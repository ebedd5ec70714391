// The language the user reads the system in, as a locale name: on Windows the
// user's interface language ("pt-BR"); elsewhere the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty ("pt_BR.UTF-8"), the order in
// which the C library takes them for messages. Empty when nothing says.
#pragma once

#include <string>

namespace quorbin::platform {

std::string UserInterfaceLocale();

}  // namespace quorbin::platform
