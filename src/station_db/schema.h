// The tables of the shared register and of the run history, and the schema version that tells
// a station whether the database holds the tables it expects.
#pragma once

#include "station_db/db_connection.h"

namespace lanprobe {

/// The versions this build reads and writes, kept in lanprobe_schema.
inline constexpr int kRegisterSchemaVersion = 1;
inline constexpr int kHistorySchemaVersion = 1;

/// Creates the register's tables and records their version; idempotent, and safe when
/// several stations run it at once. A database holding another version is left alone and
/// answered kSchema "version mismatch".
DbStatus InitRegisterSchema(DbConnection& connection);
/// The same for the history's tables.
DbStatus InitHistorySchema(DbConnection& connection);

/// Whether the register's tables are there in this build's version: kSchema with
/// "missing: run lanprobe register init" or "version mismatch" otherwise.
DbStatus CheckRegisterSchema(DbConnection& connection);
/// The same for the history: "missing: run lanprobe history init".
DbStatus CheckHistorySchema(DbConnection& connection);

}  // namespace lanprobe
