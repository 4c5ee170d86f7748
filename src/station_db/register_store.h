// The duplicate MAC address register in PostgreSQL: recording an address atomically however
// many stations race, importing and exporting the XML register's entries, and the reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station_db/db_connection.h"
#include "station_db/register_rule.h"

namespace lanprobe {

/// One entry of an XML register, as read from its file or written to it; `system` is empty
/// for entries of registers written before systems were told apart.
struct RegisterEntry {
  std::string mac;
  std::string system;
};

/// An entry as exported: `index` counts from 1 in recording order.
struct IndexedRegisterEntry {
  std::int64_t index = 0;
  std::string mac;
  std::string system;
};

/// One row of the register: who recorded the address, when, from where.
struct RegisterSighting {
  std::string mac;
  std::string system;      ///< empty: imported without a system
  std::string station;     ///< the host name of the recording station; empty when imported
  std::string recordedAt;  ///< UTC, "2024-05-01T12:34:56.789Z"
  bool accepted = true;    ///< false: a second system's sighting, refused as a duplicate
  bool imported = false;   ///< true: came from an XML register
};

struct RecordOutcome {
  RecordVerdict verdict = RecordVerdict::kRecorded;
  /// The register's entries for the address before this record (accepted ones only): what
  /// decided the verdict.
  std::vector<RegisterSighting> earlier;
};

struct ImportOutcome {
  std::int64_t added = 0;    ///< entries stored now
  std::int64_t present = 0;  ///< entries the register held already
};

/// An address recorded by more than one system, or twice without a system, with every one
/// of its rows.
struct DuplicateAddress {
  std::string mac;
  std::vector<RegisterSighting> sightings;
};

/// The register's operations on one connection. Each checks the schema at its first use
/// (kSchema "missing: run lanprobe register init"); addresses are compared exactly.
class RegisterStore {
 public:
  explicit RegisterStore(DbConnection& connection) : connection_(connection) {}

  /// Records `mac` for `system` (empty: no identity) seen at `station`, under the register's
  /// rule, atomically: one transaction that holds a lock on the address. A refused sighting
  /// of a system is stored too (not accepted), once. A failure means nothing was recorded.
  DbResult<RecordOutcome> Record(const std::string& mac, const std::string& system,
                                 const std::string& station);

  /// Adds an XML register's entries in file order, in one transaction. Importing a file again
  /// adds nothing: an entry with a system is there once, and an address held k times
  /// without a system in the file is held k times.
  DbResult<ImportOutcome> Import(const std::vector<RegisterEntry>& entries);

  /// Hands every accepted entry to `each` in recording order, from one snapshot, in pages (so
  /// a register of millions is never held whole).
  DbStatus Export(const std::function<void(const IndexedRegisterEntry&)>& each);

  /// Every row for `mac`, in recording order; empty when it was never seen.
  DbResult<std::vector<RegisterSighting>> Check(const std::string& mac);

  /// The addresses recorded by more than one system or twice without a system, in the order
  /// they were first recorded.
  DbResult<std::vector<DuplicateAddress>> Duplicates();

 private:
  DbStatus EnsureSchema();

  DbConnection& connection_;
  bool schemaChecked_ = false;
};

}  // namespace lanprobe
