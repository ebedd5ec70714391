// What a pass and its two phases work with. Everything referred to is owned by
// the agent for the life of the process and outlives the pass object:
//   log           the activity log
//   pump          the event loop as a pass sees it: pending events run between
//                 rows and searched files; the pauses between rows sleep on it
//   fbconn        the database connection with its queries `fbquery` (rows of
//                 both phases) and `fbquery2` (the emitter, during a search)
//   api           the HTTP client with BaseUrl and ApiToken
//   clock         local "now", for the names of error pages
//   error_folder  "qb_errors" beside the executable
//   settings_file "sync.ini" beside the executable, read anew by every invoice
//                 phase
//   end_requested whether the agent was asked to end (the agent object owns that
//                 fact); read by the phases at every row boundary, right after
//                 pending events ran. Empty: never.
//   search_memory_file  where the folder search keeps its memory of files
//                 across restarts (invoice_location.h); empty: in the process only
#pragma once

#include <filesystem>
#include <functional>

#include "api/api_client.h"
#include "store/query.h"
#include "support/activity_log.h"
#include "support/clock.h"
#include "support/event_pump.h"

namespace quorbin {

struct SyncPassSetup {
  ActivityLog& log;
  EventPump& pump;
  Connection& fbconn;
  ApiClient& api;
  const Clock& clock;
  std::filesystem::path error_folder;
  std::filesystem::path settings_file;
  std::function<bool()> end_requested;
  std::filesystem::path search_memory_file = {};

  bool EndRequested() const { return end_requested && end_requested(); }
};

}  // namespace quorbin
