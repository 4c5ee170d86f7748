// A transaction around a few statements: committed when they all succeed, rolled back
// otherwise.
#pragma once

#include <functional>

#include "station_db/db_connection.h"

namespace lanprobe {

/// Runs `body` between BEGIN ISOLATION LEVEL READ COMMITTED and COMMIT. When `body` fails, the
/// transaction is rolled back (even after a cancel: the rollback itself is not canceled) and
/// `body`'s failure is the answer; a failed COMMIT is answered as it is: nothing was stored.
DbStatus RunInTransaction(DbConnection& connection, const std::function<DbStatus()>& body);

}  // namespace lanprobe
