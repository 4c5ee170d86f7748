// Sends the waiting history records to the database.
#include "history/history_sender.h"

#include <algorithm>
#include <map>
#include <set>

#include "history/record_line.h"
#include "station_db/db_connection.h"
#include "station_db/history_store.h"

namespace lanprobe::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Rounds of read, send and rewrite in one send; each takes one read of the queue.
constexpr int kMostRounds = 10000;

// The time to the deadline, clamped to [1 ms, most]: 250 ms left with most 5000 ms gives 250 ms,
// and a passed deadline gives 1 ms rather than zero or a negative limit.
milliseconds Left(Clock::time_point deadline, milliseconds most) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return std::clamp(left, milliseconds(1), most);
}

// records and lines run in parallel: lines[i] holds every queue line whose record has the id of
// records[i], in first-seen order.
struct Batch {
  std::vector<HistoryRecord> records;
  std::vector<std::vector<std::string>> lines;  ///< each record's lines (copies by hand: more)
  std::set<std::string> unreadable;
};

// Groups lines by record id: lines A1, B, A2 with ids A, B, A give records [A, B] and lines [[A1,
// A2], [B]]; only A1's record is sent, and taking index 0 removes both A lines from the queue.
Batch ReadBatch(const std::vector<std::string>& lines) {
  Batch batch;
  std::map<std::string, std::size_t> indexOf;
  for (const std::string& line : lines) {
    std::optional<HistoryRecord> record = ParseRecordLine(line);
    if (!record) {
      batch.unreadable.insert(line);
      continue;
    }
    const auto [entry, added] = indexOf.emplace(record->recordId, batch.records.size());
    if (added) {
      batch.records.push_back(std::move(*record));
      batch.lines.emplace_back();
    }
    batch.lines[entry->second].push_back(line);
  }
  return batch;
}

// A wait that the send's deadline ended, not the caller, is told as the timeout it is.
DbFailure Explained(DbFailure failure, const SendLimits& limits) {
  // kCanceled comes from `stopped`; when the caller's stop is unset or answers false, only the
  // deadline can have ended the wait.
  if (failure.kind == DbFailureKind::kCanceled && !(limits.stop && limits.stop())) {
    failure.kind = DbFailureKind::kTimedOut;
    failure.caption = "The database did not answer in time";
    failure.detail += " (the time a send may take was up)";
  }
  return failure;
}

}  // namespace

// kInvalid is always final; kRefused only with an SQLSTATE of class 22 or 23, so "23505" gives
// true and "08006" false, and every other kind is retried by a later send.
bool RefusedForGood(const DbFailure& failure) {
  if (failure.kind == DbFailureKind::kInvalid) return true;
  if (failure.kind != DbFailureKind::kRefused) return false;
  // Class 22 (data exception) and 23 (integrity constraint violation).
  return failure.sqlState.rfind("22", 0) == 0 || failure.sqlState.rfind("23", 0) == 0;
}

SendReport SendQueued(HistoryQueue& queue, const std::string& conninfo, const SendLimits& limits) {
  SendReport report;
  // Handed to Open for the connect wait and checked before each transaction and after each round.
  const auto stopped = [&limits] {
    return Clock::now() >= limits.deadline || (limits.stop && limits.stop());
  };
  std::vector<std::string> lines;
  if (!queue.Read(limits.round, lines, report.queueError)) return report;
  if (lines.empty()) return report;

  DbLimits dbLimits;
  // Both limits are cut to the time left when connecting; statements later in the send keep the
  // limit computed here.
  dbLimits.connect = Left(limits.deadline, dbLimits.connect);
  dbLimits.statement = Left(limits.deadline, dbLimits.statement);
  auto opened = DbConnection::Open(conninfo, dbLimits, stopped);
  if (!opened) {
    report.failure = Explained(opened.failure(), limits);
    // Nothing was sent, so the count comes from the file as it stands, including lines other
    // processes appended.
    report.waiting = queue.Count();
    return report;
  }
  DbConnection& connection = **opened;
  HistoryStore store(connection);

  // kMostRounds bounds the loop; each round rereads the queue after Settle has removed what this
  // round took or set aside.
  for (int round = 0; round < kMostRounds && !lines.empty(); ++round) {
    const Batch batch = ReadBatch(lines);
    std::set<std::string> taken;
    // Unreadable lines start the aside set, so they leave the queue with this round's Settle even
    // if every insert fails.
    std::set<std::string> aside = batch.unreadable;
    const auto take = [&](std::size_t i, std::set<std::string>& into) {
      into.insert(batch.lines[i].begin(), batch.lines[i].end());
    };
    // One transaction per `batch` records; the queue is rewritten once per round, which
    // costs as much as the queue is long.
    for (std::size_t first = 0; first < batch.records.size() && !report.failure && !stopped();
         first += limits.batch) {
      // With 1200 records and batch 500, the transactions cover [0,500), [500,1000) and
      // [1000,1200).
      const std::size_t end = std::min(batch.records.size(), first + limits.batch);
      DbResult<std::int64_t> inserted = store.Insert(
          std::vector<HistoryRecord>(batch.records.begin() + static_cast<std::ptrdiff_t>(first),
                                     batch.records.begin() + static_cast<std::ptrdiff_t>(end)));
      if (inserted) {
        // The count is of rows the database did not have; a record stored before counts 0 here but
        // is still taken, which is how a record sent twice leaves the queue.
        report.stored += static_cast<std::size_t>(*inserted);
        for (std::size_t i = first; i < end; ++i) take(i, taken);
      } else if (!RefusedForGood(inserted.failure())) {
        report.failure = Explained(inserted.failure(), limits);
      } else {
        // One record spoils its transaction: each on its own finds which.
        for (std::size_t i = first; i < end; ++i) {
          // Each record is sent alone, so only the records refused for good are set aside and the
          // rest of the batch is stored.
          DbResult<std::int64_t> one = store.Insert({batch.records[i]});
          if (one) {
            report.stored += static_cast<std::size_t>(*one);
            take(i, taken);
          } else if (RefusedForGood(one.failure())) {
            // Only the first refusal's detail is kept, for DescribeSend's message.
            if (report.refusal.empty()) report.refusal = one.failure().detail;
            take(i, aside);
          } else {
            report.failure = Explained(one.failure(), limits);
            // The outer loop then ends as well, since report.failure is set.
            break;
          }
        }
      }
    }
    // Settling even after a failure removes what earlier transactions stored, so those records are
    // not sent again.
    if (!taken.empty() || !aside.empty()) {
      QueueSettled settled;
      if (!queue.Settle(taken, aside, settled, report.queueError)) break;
      report.taken += settled.removed;
      report.setAside += settled.setAside;
      // Unreadable lines are counted first among those set aside, capped at what Settle reports it
      // moved.
      report.unreadable += std::min(batch.unreadable.size(), settled.setAside);
      report.dropped += settled.dropped;
    }
    if (report.failure || stopped()) break;
    // The reread returns the lines left by Settle, including those appended while this round ran.
    if (!queue.Read(limits.round, lines, report.queueError)) break;
  }
  // Counted from the file rather than subtracted, so lines appended by other processes during the
  // send are included.
  report.waiting = queue.Count();
  return report;
}

std::vector<std::string> DescribeSend(const SendReport& report, const HistoryQueue& queue,
                                      const std::string& whenSent) {
  std::vector<std::string> lines;
  // Splits the set-aside lines into their causes: setAside 3 with unreadable 1 reads "1 unreadable
  // (...); 2 refused for good by the database".
  if (report.setAside > 0) {
    std::string why;
    if (report.unreadable > 0) {
      why = std::to_string(report.unreadable) +
            " unreadable (a crash while a record was written leaves one)";
    }
    if (report.setAside > report.unreadable) {
      if (!why.empty()) why += "; ";
      why += std::to_string(report.setAside - report.unreadable) +
             " refused for good by the database" +
             (report.refusal.empty() ? "" : ": " + report.refusal);
    }
    lines.push_back("history: set aside " + std::to_string(report.setAside) + " line(s) in " +
                    queue.setAsidePath() + ": " + why);
  }
  if (report.dropped > 0) {
    lines.push_back("history: dropped " + std::to_string(report.dropped) +
                    " line(s) that could not be set aside (longer than a record may be, or " +
                    queue.setAsidePath() + " is full)");
  }
  if (!report.queueError.empty()) lines.push_back("history: " + report.queueError);
  // Waiting records are mentioned only with the failure that kept them; a send ended by `stop` or
  // the deadline without a failure adds no line.
  if (report.failure && report.waiting > 0) {
    lines.push_back("history: " + std::to_string(report.waiting) + " record(s) wait in " +
                    queue.path() + " (" + whenSent + "): " + report.failure->caption + " (" +
                    report.failure->detail + ")");
  }
  return lines;
}

}  // namespace lanprobe::cli
