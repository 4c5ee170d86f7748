// GET /api/history/records: the run history read from the database, with the filters of
// `lanprobe history` as query parameters, a bounded limit, and few readers at once, so that a
// slow database never holds the console's workers.
#pragma once

#include <string>

#include "history/history_queue.h"
#include "web/http_router.h"

namespace lanprobe::web {

/// The largest `limit` the API takes; 50 without one.
inline constexpr int kMostHistoryRecords = 1000;

struct HistoryApiSettings {
  std::string conninfo;                ///< empty: no history database configured (404)
  std::string system;                  ///< this system's identity (thisSystem=1)
  cli::HistoryQueue* queue = nullptr;  ///< for "waiting"; may be null
};

void AddHistoryRoutes(HttpRouter& router, const HistoryApiSettings& settings);

}  // namespace lanprobe::web
