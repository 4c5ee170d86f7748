// A transaction around a few statements: committed when they all succeed, rolled back
// otherwise.
#pragma once

#include <functional>

#include "station_db/db_connection.h"

namespace lanprobe {

enum class DbIsolation {
  kReadCommitted,     ///< each statement sees what was committed before it began
  kSnapshotReadOnly,  ///< one snapshot for every statement, no writes (REPEATABLE READ)
};

/// Runs `body` between BEGIN and COMMIT. When `body` fails, the transaction is rolled back
/// (even after a cancel: the rollback itself is not canceled) and `body`'s failure is the
/// answer; a failed COMMIT is answered as it is: nothing was stored. An exception from `body`
/// rolls back too and goes on to the caller.
DbStatus RunInTransaction(DbConnection& connection, const std::function<DbStatus()>& body,
                          DbIsolation isolation = DbIsolation::kReadCommitted);

}  // namespace lanprobe
