// The duplicate MAC address register kept in PostgreSQL, shared by every station that names
// the same database in LANPROBE_REGISTER.
#pragma once

#include <string>

#include "station_db/db_connection.h"
#include "station_db/register_store.h"
#include "tc/network/mac_register.h"

namespace lanprobe {

/// The register in a database made by `lanprobe register init`. Each record opens a
/// connection of its own (a run is rare, connecting takes milliseconds) and names this host as
/// the station. The database makes the rule atomic, however many stations race.
class DbMacRegister : public MacRegister {
 public:
  /// `conninfo`: a libpq connection string or URI; shown only redacted.
  explicit DbMacRegister(std::string conninfo, DbLimits limits = {});

  /// A database that cannot be reached, refuses or does not answer in time raises MdaError
  /// "Could not reach the duplicate MAC address register"; one without the tables raises a
  /// caption that names `lanprobe register init`. The detail names the target without its
  /// password. `cancelRequested` ends a wait (for the server, or for another station's record
  /// of the same address) with kCanceled; nothing is recorded then.
  MacRecordOutcome Record(const std::string& mac, const std::string& system,
                          const std::function<bool()>& cancelRequested) override;

 private:
  std::string conninfo_;
  DbLimits limits_;
};

/// What dupMacTest makes of the database's answer: the verdict, kCanceled, or MdaError with
/// the caption for the failure's kind and its (redacted) detail.
MacRecordOutcome DbRecordOutcome(const DbResult<RecordOutcome>& answer);

}  // namespace lanprobe
