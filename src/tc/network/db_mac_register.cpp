// The duplicate MAC address register in PostgreSQL: one connection per record, the database's
// failures turned into captions an operator can act on.
#include "tc/network/db_mac_register.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "station_db/conninfo_text.h"

namespace lanprobe {
namespace {

constexpr const char* kUnreachable = "Could not reach the duplicate MAC address register";
constexpr const char* kNoTables =
    "The duplicate MAC address register has no tables: run lanprobe register init";
constexpr const char* kOtherVersion =
    "The duplicate MAC address register's tables are of another lanprobe version";
constexpr const char* kRefused = "The duplicate MAC address register refused the record";

// The station as the register shows it: this host's name.
std::string StationName() {
  // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when it is cut short; a failing call gives an empty station name.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Maps a failure's kind to the caption the operator sees; the return after the switch covers a
// kind value outside the listed enumerators.
const char* CaptionOf(const DbFailure& failure) {
  switch (failure.kind) {
    case DbFailureKind::kNoLibrary:
    case DbFailureKind::kUnreachable:
    case DbFailureKind::kTimedOut:
    case DbFailureKind::kLost:
    case DbFailureKind::kCanceled:
      return kUnreachable;
    case DbFailureKind::kSchema:
      // The schema layer answers these two words for tables of another version.
      return failure.detail.find("version mismatch") != std::string::npos ? kOtherVersion
                                                                          : kNoTables;
    case DbFailureKind::kRefused:
    case DbFailureKind::kInvalid:
      return kRefused;
  }
  return kUnreachable;
}

// Verdict words for the debug log only; "?" stands for a value outside the four outcomes.
const char* VerdictText(MacRecordOutcome outcome) {
  switch (outcome) {
    case MacRecordOutcome::kRecorded:
      return "recorded";
    case MacRecordOutcome::kKnown:
      return "known";
    case MacRecordOutcome::kDuplicate:
      return "duplicate";
    case MacRecordOutcome::kCanceled:
      return "canceled";
  }
  return "?";
}

}  // namespace

// A success maps its verdict one to one. Among failures, only cancellation comes back as a result;
// every other kind raises MdaError with the caption from CaptionOf and the failure's detail.
MacRecordOutcome DbRecordOutcome(const DbResult<RecordOutcome>& answer) {
  if (answer) {
    switch (answer->verdict) {
      case RecordVerdict::kRecorded:
        return MacRecordOutcome::kRecorded;
      case RecordVerdict::kKnown:
        return MacRecordOutcome::kKnown;
      case RecordVerdict::kDuplicate:
        return MacRecordOutcome::kDuplicate;
    }
  }
  const DbFailure& failure = answer.failure();
  if (failure.kind == DbFailureKind::kCanceled) return MacRecordOutcome::kCanceled;
  throw MdaError(CaptionOf(failure), failure.detail, "");
}

DbMacRegister::DbMacRegister(std::string conninfo, DbLimits limits)
    : conninfo_(std::move(conninfo)), limits_(limits) {}

MacRecordOutcome DbMacRegister::Record(const std::string& mac, const std::string& system,
                                       const std::function<bool()>& cancelRequested) {
  const auto start = std::chrono::steady_clock::now();
  // Connecting and recording run in one lambda, so the timing covers both and either failure lands
  // in the same DbResult.
  DbResult<RecordOutcome> answer = [&]() -> DbResult<RecordOutcome> {
    DbResult<std::unique_ptr<DbConnection>> connection =
        DbConnection::Open(conninfo_, limits_, cancelRequested);
    if (!connection) {
      DbFailure failure = connection.failure();
      // Without libpq there is no target in the loader's words.
      if (failure.kind == DbFailureKind::kNoLibrary) {
        // The loader's message names no target, so the redacted connection string is put in front;
        // the password never reaches the detail.
        failure.detail = RedactedConninfo(conninfo_) + ": " + failure.detail;
      }
      return failure;
    }
    // The store borrows the connection, which the unique_ptr closes when the lambda returns, so
    // each record has a connection of its own.
    RegisterStore store(**connection);
    return store.Record(mac, system, StationName());
  }();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // Logged before the outcome is converted, so a failure still leaves its caption and duration in
  // the debug log before the raise at the return.
  DebugPrint("dupMacTest: PostgreSQL register %s: %s after %lld ms\n",
             RedactedConninfo(conninfo_).c_str(),
             answer ? VerdictText(DbRecordOutcome(answer)) : answer.failure().caption.c_str(),
             static_cast<long long>(took.count()));
  return DbRecordOutcome(answer);
}

}  // namespace lanprobe
