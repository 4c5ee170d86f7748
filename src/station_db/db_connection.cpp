// One connection to PostgreSQL with deadlines, cancels and parameters only.
#include "station_db/db_connection.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "station_db/conninfo_text.h"
#include "station_db/linux/libpq_library.h"
#include "station_db/linux/socket_wait.h"

namespace lanprobe {
namespace {

using Clock = std::chrono::steady_clock;

// After a cancel, how long the server gets to end the statement before the connection is
// given up.
constexpr std::chrono::milliseconds kDrainLimit{1000};

// libpq's text on one line: its messages end in a newline and continue on tabbed lines.
std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  }
  line.erase(
      std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
      line.end());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Milliseconds(std::chrono::milliseconds span) {
  return std::to_string(span.count()) + " ms";
}

DbFailure Failed(DbFailureKind kind, std::string caption, std::string detail) {
  return DbFailure{kind, std::move(caption), std::move(detail), {}};
}

const char* CaptionOf(DbFailureKind kind) {
  switch (kind) {
    case DbFailureKind::kNoLibrary:
      return "libpq5 is not installed";
    case DbFailureKind::kUnreachable:
      return "Could not connect to the database";
    case DbFailureKind::kTimedOut:
      return "The database did not answer in time";
    case DbFailureKind::kCanceled:
      return "Canceled while waiting for the database";
    case DbFailureKind::kLost:
      return "Lost the connection to the database";
    case DbFailureKind::kRefused:
      return "The database refused a statement";
    case DbFailureKind::kSchema:
      return "The database lacks lanprobe's tables";
    case DbFailureKind::kInvalid:
      return "A value cannot be sent to the database";
  }
  return "Database failure";
}

}  // namespace

DbResult<std::unique_ptr<DbConnection>> DbConnection::Open(const std::string& conninfo,
                                                           DbLimits limits,
                                                           DbCancelCheck canceled) {
  return Open(MachineLibpq(), conninfo, limits, std::move(canceled));
}

DbResult<std::unique_ptr<DbConnection>> DbConnection::Open(const LibpqLoad& load,
                                                           const std::string& conninfo,
                                                           DbLimits limits,
                                                           DbCancelCheck canceled) {
  const std::string target = RedactedConninfo(conninfo);
  if (!load.functions) {
    return Failed(DbFailureKind::kNoLibrary, CaptionOf(DbFailureKind::kNoLibrary), load.error);
  }
  const LibpqFunctions& pq = *load.functions;
  const auto failure = [&](DbFailureKind kind, const std::string& reason) {
    return Failed(kind, CaptionOf(kind), target + ": " + WithoutSecrets(reason, conninfo));
  };
  // Our values first, then the caller's text expanded in place of dbname: what the text
  // names wins, except the encoding, which this layer's texts need. libpq applies
  // connect_timeout only to blocking connects; the deadline below is what bounds this one.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.connect).count();
  const std::string connectTimeout = std::to_string(std::max<long long>(2, seconds));
  const char* const keywords[] = {"application_name", "connect_timeout", "dbname",
                                  "client_encoding", nullptr};
  const char* const values[] = {"lanprobe", connectTimeout.c_str(), conninfo.c_str(), "UTF8",
                                nullptr};
  pg_conn* connection = pq.connectStartParams(keywords, values, 1);
  if (connection == nullptr) return failure(DbFailureKind::kUnreachable, "out of memory");
  const auto give_up = [&](DbFailureKind kind, const std::string& reason) {
    DbFailure answer = failure(kind, reason);
    pq.finish(connection);
    return answer;
  };
  if (pq.status(connection) == CONNECTION_BAD) {
    return give_up(DbFailureKind::kUnreachable, OneLine(pq.errorMessage(connection)));
  }
  const auto deadline = Clock::now() + limits.connect;
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  // Each round waits at most until the deadline; libpq moves through a bounded number of
  // states per host.
  while (polling != PGRES_POLLING_OK) {
    if (polling == PGRES_POLLING_FAILED) {
      return give_up(DbFailureKind::kUnreachable, OneLine(pq.errorMessage(connection)));
    }
    const SocketEvent event =
        polling == PGRES_POLLING_READING ? SocketEvent::kReadable : SocketEvent::kWritable;
    switch (WaitForSocket(pq.socket(connection), event, deadline, canceled)) {
      case SocketWait::kReady:
        break;
      case SocketWait::kCanceled:
        return give_up(DbFailureKind::kCanceled, "canceled while connecting");
      case SocketWait::kTimedOut:
        return give_up(DbFailureKind::kTimedOut,
                       "no connection within " + Milliseconds(limits.connect));
      case SocketWait::kFailed:
        return give_up(DbFailureKind::kUnreachable, OneLine(pq.errorMessage(connection)));
    }
    polling = pq.connectPoll(connection);
  }
  // The server's notices ("already exists, skipping") would go to the host's standard error.
  pq.setNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  if (pq.setNonblocking(connection, 1) != 0) {
    return give_up(DbFailureKind::kUnreachable, OneLine(pq.errorMessage(connection)));
  }
  return std::unique_ptr<DbConnection>(
      new DbConnection(pq, connection, conninfo, limits, std::move(canceled)));
}

DbConnection::DbConnection(const LibpqFunctions& libpq, pg_conn* connection, std::string conninfo,
                           DbLimits limits, DbCancelCheck canceled)
    : libpq_(libpq),
      connection_(connection),
      conninfo_(std::move(conninfo)),
      target_(RedactedConninfo(conninfo_)),
      limits_(limits),
      canceled_(std::move(canceled)) {}

DbConnection::~DbConnection() {
  libpq_.finish(connection_);
}

DbFailure DbConnection::Failure(DbFailureKind kind, std::string_view caption,
                                std::string_view reason) const {
  return Failed(kind, std::string(caption), target_ + ": " + WithoutSecrets(reason, conninfo_));
}

DbResult<DbRows> DbConnection::Lost(std::string_view reason) {
  broken_ = true;
  return Failure(DbFailureKind::kLost, CaptionOf(DbFailureKind::kLost), reason);
}

DbResult<DbRows> DbConnection::Execute(std::string_view sql, const std::vector<DbValue>& params,
                                       bool cancelable) {
  if (broken_) return Lost("the connection was lost earlier");
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const DbValue& param : params) {
    // Text parameters end at their first NUL: a value holding one would arrive cut short.
    if (param && param->find('\0') != std::string::npos) {
      return Failure(DbFailureKind::kInvalid, CaptionOf(DbFailureKind::kInvalid),
                     "a text holds a NUL byte");
    }
    values.push_back(param ? param->c_str() : nullptr);
  }
  const std::string statement(sql);
  const auto deadline = Clock::now() + limits_.statement;
  if (libpq_.sendQueryParams(connection_, statement.c_str(), static_cast<int>(values.size()),
                             nullptr, values.data(), nullptr, nullptr, 0) == 0) {
    return Lost(OneLine(libpq_.errorMessage(connection_)));
  }
  const DbCancelCheck& canceled = cancelable ? canceled_ : DbCancelCheck{};
  // Sends what libpq could not write at once; the server may answer meanwhile.
  for (int flushed = libpq_.flush(connection_); flushed != 0; flushed = libpq_.flush(connection_)) {
    if (flushed < 0) return Lost(OneLine(libpq_.errorMessage(connection_)));
    if (auto failed = AwaitAndRead(true, deadline, canceled)) return *failed;
  }
  return CollectResults(deadline, cancelable);
}

std::optional<DbResult<DbRows>> DbConnection::AwaitAndRead(bool orWritten,
                                                           Clock::time_point deadline,
                                                           const DbCancelCheck& canceled) {
  const SocketEvent event = orWritten ? SocketEvent::kEither : SocketEvent::kReadable;
  switch (WaitForSocket(libpq_.socket(connection_), event, deadline, canceled)) {
    case SocketWait::kReady:
      if (libpq_.consumeInput(connection_) != 0) return std::nullopt;
      break;
    case SocketWait::kCanceled:
      return Abandon(DbFailureKind::kCanceled);
    case SocketWait::kTimedOut:
      return Abandon(DbFailureKind::kTimedOut);
    case SocketWait::kFailed:
      break;
  }
  return Lost(OneLine(libpq_.errorMessage(connection_)));
}

DbResult<DbRows> DbConnection::CollectResults(Clock::time_point deadline, bool cancelable) {
  const DbCancelCheck& canceled = cancelable ? canceled_ : DbCancelCheck{};
  std::optional<DbRows> rows;
  std::optional<DbFailure> refused;
  // One statement gives one result, then null; every wait is bounded by the deadline.
  for (;;) {
    while (libpq_.isBusy(connection_) != 0) {
      if (auto failed = AwaitAndRead(false, deadline, canceled)) return *failed;
    }
    PGresult* result = libpq_.getResult(connection_);
    if (result == nullptr) break;
    const ExecStatusType status = libpq_.resultStatus(result);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      if (!rows) {
        rows.emplace();
        const int count = libpq_.ntuples(result);
        const int columns = libpq_.nfields(result);
        rows->rows.reserve(static_cast<std::size_t>(count));
        for (int row = 0; row < count; ++row) {
          std::vector<DbValue>& line = rows->rows.emplace_back();
          line.reserve(static_cast<std::size_t>(columns));
          for (int column = 0; column < columns; ++column) {
            if (libpq_.getIsNull(result, row, column) != 0) {
              line.emplace_back();
            } else {
              line.emplace_back(
                  std::string(libpq_.getValue(result, row, column),
                              static_cast<std::size_t>(libpq_.getLength(result, row, column))));
            }
          }
        }
        const char* changed = libpq_.cmdTuples(result);
        if (changed != nullptr) rows->changed = std::strtoll(changed, nullptr, 10);
      }
    } else if (!refused) {
      const char* state = libpq_.resultErrorField(result, PG_DIAG_SQLSTATE);
      refused = Failure(DbFailureKind::kRefused, CaptionOf(DbFailureKind::kRefused),
                        OneLine(libpq_.resultErrorMessage(result)));
      refused->sqlState = state != nullptr ? state : "";
    }
    libpq_.clear(result);
  }
  if (libpq_.status(connection_) == CONNECTION_BAD) {
    // The server ended the session (shut down, terminated): whatever it said, the outcome
    // of the statement is unknown to us.
    broken_ = true;
    if (refused) {
      refused->kind = DbFailureKind::kLost;
      refused->caption = CaptionOf(DbFailureKind::kLost);
      return *refused;
    }
    return Lost(OneLine(libpq_.errorMessage(connection_)));
  }
  if (refused) return *refused;
  if (!rows) return Lost("the server sent no result");
  return std::move(*rows);
}

DbResult<DbRows> DbConnection::Abandon(DbFailureKind kind) {
  // Asks the server to stop the statement, so that it frees its locks now rather than when
  // it next writes to us; then lets it end, briefly.
  if (PGcancel* cancel = libpq_.getCancel(connection_)) {
    char reason[256] = {};
    libpq_.cancel(cancel, reason, sizeof reason);
    libpq_.freeCancel(cancel);
  }
  const auto drainDeadline = Clock::now() + kDrainLimit;
  bool drained = false;
  for (int round = 0; round < 1000 && !drained; ++round) {
    while (!broken_ && libpq_.isBusy(connection_) != 0) {
      if (WaitForSocket(libpq_.socket(connection_), SocketEvent::kReadable, drainDeadline, {}) !=
              SocketWait::kReady ||
          libpq_.consumeInput(connection_) == 0) {
        broken_ = true;
      }
    }
    if (broken_) break;
    PGresult* result = libpq_.getResult(connection_);
    if (result == nullptr) {
      drained = true;
    } else {
      libpq_.clear(result);
    }
  }
  if (!drained) broken_ = true;
  const std::string reason =
      kind == DbFailureKind::kTimedOut
          ? "a statement took longer than " + Milliseconds(limits_.statement) + "; it was canceled"
          : "canceled while waiting for the database";
  return Failure(kind, CaptionOf(kind), reason);
}

}  // namespace lanprobe
