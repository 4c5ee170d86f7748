// One connection to PostgreSQL: connecting and every statement bounded by a deadline and
// ended early by the caller's cancel check; every value travels as a query parameter.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station_db/db_result.h"

struct pg_conn;

namespace lanprobe {

struct LibpqFunctions;
struct LibpqLoad;

/// How long connecting and each statement may take.
struct DbLimits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds statement{10000};
};

/// Answers true when the caller wants the wait to end; polled about every 100 ms.
using DbCancelCheck = std::function<bool()>;

/// A parameter or a column: text, or nothing for SQL NULL.
using DbValue = std::optional<std::string>;

/// A statement's answer: its rows (text columns) and how many rows it changed.
struct DbRows {
  std::vector<std::vector<DbValue>> rows;
  std::int64_t changed = 0;
};

/// One connection, used by one thread at a time. Failures come back as values (DbFailure);
/// their details name the target redacted (RedactedConninfo).
class DbConnection {
 public:
  /// Connects to `conninfo` (key=value or URI; empty: libpq's defaults) with
  /// application_name "lanprobe" unless the text names another. Non-blocking: ends within
  /// limits.connect, or when `canceled` answers true.
  static DbResult<std::unique_ptr<DbConnection>> Open(const std::string& conninfo,
                                                      DbLimits limits = {},
                                                      DbCancelCheck canceled = {});
  /// The same through `libpq`, which must outlive the connection: tests pass a failed load.
  static DbResult<std::unique_ptr<DbConnection>> Open(const LibpqLoad& libpq,
                                                      const std::string& conninfo, DbLimits limits,
                                                      DbCancelCheck canceled);
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  /// Runs one statement, $1.. bound to `params` (sent as text). Past the statement limit, or
  /// when the cancel check answers true (only while `cancelable`), the server is asked to
  /// cancel it and the answer is kTimedOut or kCanceled. A connection lost during a
  /// statement answers kLost and stays broken.
  DbResult<DbRows> Execute(std::string_view sql, const std::vector<DbValue>& params = {},
                           bool cancelable = true);

  /// True once the connection is lost or a canceled statement could not be drained: every
  /// later statement answers kLost.
  bool broken() const { return broken_; }
  /// The connection string as it may be shown.
  const std::string& target() const { return target_; }
  void SetCancelCheck(DbCancelCheck canceled) { canceled_ = std::move(canceled); }
  void SetLimits(DbLimits limits) { limits_ = limits; }

 private:
  DbConnection(const LibpqFunctions& libpq, pg_conn* connection, std::string conninfo,
               DbLimits limits, DbCancelCheck canceled);

  DbResult<DbRows> Abandon(DbFailureKind kind);
  /// Waits until the socket can be read (or, with `orWritten`, written), then reads what the
  /// server sent; a failure (lost, canceled, timed out) when the statement cannot go on.
  std::optional<DbResult<DbRows>> AwaitAndRead(bool orWritten,
                                               std::chrono::steady_clock::time_point deadline,
                                               const DbCancelCheck& canceled);
  DbResult<DbRows> CollectResults(std::chrono::steady_clock::time_point deadline, bool cancelable);
  DbFailure Failure(DbFailureKind kind, std::string_view caption, std::string_view reason) const;
  DbResult<DbRows> Lost(std::string_view reason);

  const LibpqFunctions& libpq_;
  pg_conn* connection_;
  std::string conninfo_;
  std::string target_;
  DbLimits limits_;
  DbCancelCheck canceled_;
  bool broken_ = false;
};

}  // namespace lanprobe
