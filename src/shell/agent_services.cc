/*
 * Builds the point-of-sale connection, the web API client, the pass and the start-up services
 * together. The pass and start-up hold references to the one connection and client kept beside
 * them, so start-up's login and every later pass share one connection and one client.
 */
#include "shell/agent_services.h"

#include "identity/quorbin_guid.h"
#include "platform/drive_paths.h"
#include "platform/executable.h"
#include "support/paths.h"
#include "support/settings.h"

namespace quorbin {

// fbconn and api are declared before pass and start_up, so they are built before the references to
// them are taken. Reordering the members would hand out references to unbuilt objects. Each call
// of fingerprint builds a new TUQuorbinGUID.
AgentServices::AgentServices(ActivityLog& log, const Clock& clock, EventPump& pump,
                             std::function<bool()> end_requested)
    : pass({.log = log,
            .pump = pump,
            .fbconn = fbconn,
            .api = api,
            .clock = clock,
            .error_folder = ErrorFolder(),
            .settings_file = SettingsFilePath(),
            .end_requested = std::move(end_requested),
            .search_memory_file = SearchMemoryPath()}),
      start_up{.fbconn = fbconn,
               .api = api,
               .log = log,
               .clock = clock,
               .pump = pump,
               .fingerprint = [] { return TUQuorbinGUID().RETORNARGUID(); },
               .executable = platform::ExecutablePath(),
               .settings_file = SettingsFilePath(),
               .pos_program = platform::ResolveDrivePath(kPosProgram)} {}

}  // namespace quorbin
