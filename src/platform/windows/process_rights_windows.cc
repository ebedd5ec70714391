/*
 * Reports whether the process token is elevated; failing to open or query the token counts as not
 * elevated.
 */
#include <windows.h>

#include "platform/process_rights.h"

namespace quorbin::platform {

bool RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  return known && elevation.TokenIsElevated != 0;
}

}  // namespace quorbin::platform
