// A transaction around a few statements.
#include "station_db/db_transaction.h"

namespace lanprobe {

DbStatus RunInTransaction(DbConnection& connection, const std::function<DbStatus()>& body) {
  if (DbResult<DbRows> begun = connection.Execute("BEGIN ISOLATION LEVEL READ COMMITTED"); !begun) {
    return begun.failure();
  }
  DbStatus done = body();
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
