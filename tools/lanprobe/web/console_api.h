// The console's HTTP answers: the JSON API (docs/console-api.md), the event stream, the
// metrics for a scraper and the embedded page, behind the request guard.
#pragma once

#include <string>

#include "web/event_hub.h"
#include "web/history_api.h"
#include "web/http_server.h"
#include "web/metrics.h"
#include "web/request_guard.h"
#include "web/run_board.h"
#include "web/station.h"

namespace lanprobe::web {

/// The largest request body taken; a larger one is answered 413.
inline constexpr size_t kMaxRequestBody = 64 * 1024;

struct ConsoleSettings {
  bool allowSend = false;      ///< POST /api/send passes raw XML commands on
  bool factory = false;        ///< the component runs in factory mode (for the operator's hints)
  std::string imageDirectory;  ///< where the component keeps its prompts' pictures
  HistoryApiSettings history;  ///< the run history's database, for GET /api/history/records
};

/// The console as the HTTP server serves it: the guard before a request's body is read, then
/// every route, and the error answers.
HttpService ConsoleService(const ConsoleSettings& settings, const RequestGuard& guard,
                           Station& station, RunBoard& board, EventHub& events,
                           const ConsoleMetrics& metrics);

/// True for "application/json", with parameters or none ("; charset=utf-8"), in any letter
/// case: the one content type of a change's body.
bool IsJsonContentType(const std::string& contentType);

}  // namespace lanprobe::web
