// The tables of the shared register and of the run history, and their schema version.
#include "station_db/schema.h"

#include <span>
#include <string>

#include "station_db/db_transaction.h"

namespace lanprobe {
namespace {

// One row per set of tables: what "init" made, in which version.
constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS lanprobe_schema ("
    " name text PRIMARY KEY,"
    " version integer NOT NULL,"
    " created_at timestamptz NOT NULL DEFAULT now())";

// Every sighting of an address, in recording order. system_id is NULL for entries imported
// from registers written before systems were told apart; accepted is false for the sighting
// of a second system, which the register refused and keeps for the duplicates report. The
// unique index serves the look-up by address too; NULLs never collide in it, as old
// registers may hold an address twice without a system.
constexpr const char* kRegisterTables[] = {
    "CREATE TABLE IF NOT EXISTS lanprobe_register ("
    " entry_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " mac text NOT NULL,"
    " system_id text,"
    " station text,"
    " recorded_at timestamptz NOT NULL DEFAULT now(),"
    " accepted boolean NOT NULL,"
    " imported boolean NOT NULL DEFAULT false)",
    "CREATE UNIQUE INDEX IF NOT EXISTS lanprobe_register_mac_system"
    " ON lanprobe_register (mac, system_id)",
};

// One row per finished run, keyed by the id its station made, so that a record sent twice
// is stored once.
constexpr const char* kHistoryTables[] = {
    "CREATE TABLE IF NOT EXISTS lanprobe_history ("
    " record_id text PRIMARY KEY,"
    " station text NOT NULL,"
    " system_id text NOT NULL,"
    " adapter text NOT NULL,"
    " kernel_name text NOT NULL,"
    " mac text NOT NULL,"
    " pci_ids text NOT NULL,"
    " test text NOT NULL,"
    " parameters text NOT NULL,"
    " verdict text NOT NULL,"
    " error_caption text NOT NULL,"
    " error_detail text NOT NULL,"
    " error_code text NOT NULL,"
    " started_at timestamptz NOT NULL,"
    " duration_ms bigint NOT NULL,"
    " lanprobe_version text NOT NULL,"
    " stored_at timestamptz NOT NULL DEFAULT now())",
    "CREATE INDEX IF NOT EXISTS lanprobe_history_started ON lanprobe_history (started_at)",
    "CREATE INDEX IF NOT EXISTS lanprobe_history_mac ON lanprobe_history (mac, started_at)",
};

struct TableSet {
  const char* name;     // the row in lanprobe_schema
  const char* command;  // what makes them
  int version;
  std::span<const char* const> statements;
};

const TableSet kRegister{"register", "lanprobe register init", kRegisterSchemaVersion,
                         kRegisterTables};
const TableSet kHistory{"history", "lanprobe history init", kHistorySchemaVersion, kHistoryTables};

DbFailure SchemaFailure(const DbConnection& connection, std::string caption, std::string reason) {
  return DbFailure{
      DbFailureKind::kSchema, std::move(caption), connection.target() + ": " + reason, {}};
}

DbFailure Missing(const DbConnection& connection, const TableSet& tables) {
  return SchemaFailure(
      connection, std::string("The database has no lanprobe ") + tables.name + " tables",
      std::string("the ") + tables.name + " tables are missing: run " + tables.command);
}

DbFailure Mismatch(const DbConnection& connection, const TableSet& tables,
                   const std::string& found) {
  return SchemaFailure(
      connection, std::string("The lanprobe ") + tables.name + " tables have another version",
      "version mismatch: the database holds version " + found + " of the " + tables.name +
          " tables, this lanprobe uses version " + std::to_string(tables.version));
}

// The version recorded for `tables`, or nothing when there is no row (or no table at all).
DbResult<std::optional<std::string>> RecordedVersion(DbConnection& connection,
                                                     const TableSet& tables) {
  DbResult<DbRows> rows = connection.Execute(
      "SELECT version::text FROM lanprobe_schema WHERE name = $1", {std::string(tables.name)});
  if (!rows) {
    // undefined_table: nothing was ever made here.
    if (rows.failure().sqlState == "42P01") return std::optional<std::string>{};
    return rows.failure();
  }
  if (rows->rows.empty()) return std::optional<std::string>{};
  return rows->rows.front().front();
}

DbStatus Check(DbConnection& connection, const TableSet& tables) {
  DbResult<std::optional<std::string>> version = RecordedVersion(connection, tables);
  if (!version) return version.failure();
  if (!*version) return Missing(connection, tables);
  if (**version != std::to_string(tables.version)) return Mismatch(connection, tables, **version);
  return DbDone{};
}

DbStatus Init(DbConnection& connection, const TableSet& tables) {
  return RunInTransaction(connection, [&]() -> DbStatus {
    // Stations that init at once would race on the catalog (CREATE ... IF NOT EXISTS is not
    // atomic against itself): one at a time.
    if (auto locked = connection.Execute(
            "SELECT pg_advisory_xact_lock(hashtextextended('lanprobe schema', 0))");
        !locked) {
      return locked.failure();
    }
    if (auto made = connection.Execute(kVersionTable); !made) return made.failure();
    DbResult<std::optional<std::string>> version = RecordedVersion(connection, tables);
    if (!version) return version.failure();
    if (*version && **version != std::to_string(tables.version)) {
      return Mismatch(connection, tables, **version);
    }
    for (const char* statement : tables.statements) {
      if (auto made = connection.Execute(statement); !made) return made.failure();
    }
    if (auto recorded = connection.Execute(
            "INSERT INTO lanprobe_schema (name, version) VALUES ($1, $2::integer)"
            " ON CONFLICT (name) DO NOTHING",
            {std::string(tables.name), std::to_string(tables.version)});
        !recorded) {
      return recorded.failure();
    }
    return DbDone{};
  });
}

}  // namespace

DbStatus InitRegisterSchema(DbConnection& connection) {
  return Init(connection, kRegister);
}

DbStatus InitHistorySchema(DbConnection& connection) {
  return Init(connection, kHistory);
}

DbStatus CheckRegisterSchema(DbConnection& connection) {
  return Check(connection, kRegister);
}

DbStatus CheckHistorySchema(DbConnection& connection) {
  return Check(connection, kHistory);
}

}  // namespace lanprobe
