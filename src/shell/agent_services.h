// What the agent's start-up and passes run on, wired the same way by every
// process entry: the point-of-sale connection, the web API client, the pass over
// both phases, and the services of start-up (the fingerprint, the executable,
// sync.ini and the resolved path of the point-of-sale program). The pass reads
// whether the agent was asked to end through `end_requested` (the agent's
// EndRequested), called only while a pass runs.
#pragma once

#include <functional>

#include "api/api_client.h"
#include "shell/start_up.h"
#include "store/pos_connection.h"
#include "support/activity_log.h"
#include "support/clock.h"
#include "support/event_pump.h"
#include "sync/sync_pass.h"

namespace quorbin {

struct AgentServices {
  AgentServices(ActivityLog& log, const Clock& clock, EventPump& pump,
                std::function<bool()> end_requested);
  AgentServices(const AgentServices&) = delete;
  AgentServices& operator=(const AgentServices&) = delete;

  PosConnection fbconn;
  ApiClient api;
  SyncPass pass;
  StartUpServices start_up;
};

}  // namespace quorbin
