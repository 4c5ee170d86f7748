// GET /api/history/records.
#include "web/history_api.h"

#include <atomic>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "history/history_filter.h"
#include "history/history_output.h"
#include "json_output.h"
#include "station_db/db_connection.h"
#include "station_db/history_store.h"

namespace lanprobe::web {
namespace {

using Json = nlohmann::ordered_json;

// Given to cli::ReadHistoryFilter as the record count when no limit is sent. kMostHistoryRecords
// is passed with it as the largest count allowed.
constexpr std::int64_t kDefaultRecords = 50;
// Requests that read the database at once; more are answered 503 at once.
constexpr int kMostReaders = 2;
// These limits are handed to DbConnection::Open, so that both opening the connection and each
// statement are bounded in time.
constexpr std::chrono::milliseconds kConnectLimit{3000};
constexpr std::chrono::milliseconds kStatementLimit{5000};

// The JSON is indented by 2 and ends in a newline. Invalid UTF-8 is replaced rather than raising
// an exception during dump.
void Reply(HttpResponse& response, int status, const Json& body) {
  response.status = status;
  response.SetContent(body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                      "application/json");
}

void ReplyError(HttpResponse& response, int status, const std::string& error) {
  Reply(response, status, Json{{"error", error}});
}

// This keeps an empty parameter apart from a missing one: "?mac=" gives an empty string, while no
// mac gives nullopt.
std::optional<std::string> Param(const HttpRequest& request, const std::string& name) {
  if (!request.HasParam(name)) return std::nullopt;
  return request.Param(name);
}

// One reader's place, given back when it ends.
class ReaderSlot {
 public:
  // fetch_add returns the count before this request. With kMostReaders at 2, the first two readers
  // see 0 and 1 and take a slot, and the third sees 2 and is refused. The count is raised in every
  // case, which is why the destructor always lowers it.
  explicit ReaderSlot(std::atomic<int>& readers) : readers_(readers) {
    taken_ = readers_.fetch_add(1) < kMostReaders;
  }
  ~ReaderSlot() { readers_.fetch_sub(1); }
  ReaderSlot(const ReaderSlot&) = delete;
  ReaderSlot& operator=(const ReaderSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<int>& readers_;
  bool taken_ = false;
};

void AnswerRecords(const HistoryApiSettings& settings, std::atomic<int>& readers,
                   const HttpRequest& request, HttpResponse& response) {
  if (settings.conninfo.empty()) {
    ReplyError(response, 404,
               "no history database is configured: start the console with lanprobe --history "
               "CONNINFO serve, or set LANPROBE_HISTORY");
    return;
  }
  cli::HistoryFilterText text{Param(request, "mac"),   Param(request, "system"),
                              Param(request, "test"),  Param(request, "verdict"),
                              Param(request, "since"), Param(request, "until"),
                              Param(request, "limit")};
  // A missing or empty thisSystem counts as 0. Only the exact texts 1, true, 0 and false are
  // accepted.
  const std::string thisSystem = request.Param("thisSystem");
  if (thisSystem == "1" || thisSystem == "true") {
    if (text.system) {
      ReplyError(response, 400, "give system or thisSystem, not both");
      return;
    }
    // The console's own identity fills the system filter before the filter is read, so it passes
    // the same checks as a system the client sent.
    text.system = settings.system;
  } else if (!thisSystem.empty() && thisSystem != "0" && thisSystem != "false") {
    ReplyError(response, 400, "thisSystem: 1 or 0");
    return;
  }
  HistoryFilter filter;
  std::string error;
  if (!cli::ReadHistoryFilter(text, cli::NowMs(), kDefaultRecords, kMostHistoryRecords, "", filter,
                              error)) {
    ReplyError(response, 400, error);
    return;
  }
  // The slot is taken only after the parameters have been checked, so a malformed request never
  // counts as a reader.
  ReaderSlot slot(readers);
  if (!slot.taken()) {
    ReplyError(response, 503, "other requests are reading the history; try again shortly");
    return;
  }
  DbLimits limits;
  limits.connect = kConnectLimit;
  limits.statement = kStatementLimit;
  // The connection is opened only while holding a slot, so no more than kMostReaders requests are
  // opening or querying the database at once.
  auto opened = DbConnection::Open(settings.conninfo, limits);
  if (!opened) {
    ReplyError(response, 503, opened.failure().caption + ": " + opened.failure().detail);
    return;
  }
  HistoryStore store(**opened);
  auto records = store.Query(filter);
  if (!records) {
    ReplyError(response, 503, records.failure().caption + ": " + records.failure().detail);
    return;
  }
  Json document = cli::HistoryDocument(*records);
  document["system"] = settings.system;
  // "waiting" is 0 when the settings name no queue.
  document["waiting"] = settings.queue != nullptr ? settings.queue->Count() : 0;
  Reply(response, 200, document);
}

}  // namespace

void AddHistoryRoutes(HttpRouter& router, const HistoryApiSettings& settings) {
  // The counter lives in a shared_ptr captured by the handler. It therefore outlives this call,
  // and every copy of the handler shares one count.
  auto readers = std::make_shared<std::atomic<int>>(0);
  router.Get("/api/history/records",
             [settings, readers](const HttpRequest& request, HttpResponse& response) {
               AnswerRecords(settings, *readers, request, response);
             });
}

}  // namespace lanprobe::web
