// The console's HTTP routes: the JSON API (docs/console-api.md), the event stream and the
// embedded page, behind the request guard.
#pragma once

#include <string>

#include <httplib.h>

#include "web/event_hub.h"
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
};

/// Adds every route, the guard and the error answers to `server`.
void RegisterConsole(httplib::Server& server, const ConsoleSettings& settings,
                     const RequestGuard& guard, Station& station, RunBoard& board,
                     EventHub& events);

}  // namespace lanprobe::web
