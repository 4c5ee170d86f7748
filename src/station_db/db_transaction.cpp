// A transaction around a few statements.
#include "station_db/db_transaction.h"

namespace lanprobe {

DbStatus RunInTransaction(DbConnection& connection, const std::function<DbStatus()>& body,
                          DbIsolation isolation) {
  const char* begin = isolation == DbIsolation::kSnapshotReadOnly
                          ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                          : "BEGIN ISOLATION LEVEL READ COMMITTED";
  if (DbResult<DbRows> begun = connection.Execute(begin); !begun) return begun.failure();
  DbStatus done = DbDone{};
  try {
    done = body();
  } catch (...) {
    // Whatever the caller's code threw is its own to handle; the connection must not stay
    // inside a transaction that nobody ends.
    if (!connection.broken()) connection.Execute("ROLLBACK", {}, false);
    throw;
  }
  if (!done) {
    // A broken connection has no transaction left: the server rolls it back itself.
    if (!connection.broken()) connection.Execute("ROLLBACK", {}, false);
    return done;
  }
  if (DbResult<DbRows> committed = connection.Execute("COMMIT", {}, false); !committed) {
    return committed.failure();
  }
  return DbDone{};
}

}  // namespace lanprobe
