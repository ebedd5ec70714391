/*
 * Reports elevation on Linux as running with effective user id 0.
 */
#include <unistd.h>

#include "platform/process_rights.h"

namespace quorbin::platform {

bool RunsElevated() {
  return geteuid() == 0;
}

}  // namespace quorbin::platform
