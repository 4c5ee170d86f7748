// Sends the records waiting in the local queue to the history database within a time bound,
// and takes out of the queue exactly what the database has: stored now or stored before (the
// record id is the key, so a record sent twice is stored once). A record the database refuses
// for good goes to the set-aside file, so that it never holds the others up.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/history_queue.h"
#include "station_db/db_result.h"

namespace lanprobe::cli {

struct SendLimits {
  std::chrono::steady_clock::time_point deadline;  ///< nothing is waited for past it
  std::function<bool()> stop;                      ///< true: end now (the records wait)
  std::size_t batch = 500;                         ///< records sent in one transaction
  std::size_t round = 5000;  ///< records read from the queue (and taken out) at a time
};

struct SendReport {
  std::size_t stored = 0;            ///< records the database did not have
  std::size_t taken = 0;             ///< records taken out of the queue (stored now or before)
  std::size_t setAside = 0;          ///< lines moved to the set-aside file
  std::size_t unreadable = 0;        ///< of them, lines that hold no record
  std::size_t dropped = 0;           ///< records to set aside for which that file had no room
  std::size_t waiting = 0;           ///< records left in the queue
  std::optional<DbFailure> failure;  ///< why records still wait
  std::string refusal;               ///< the database's reason for the first record set aside
  std::string queueError;            ///< the queue file could not be read or rewritten
};

/// Sends what waits in `queue` to `conninfo`. Connects only when something waits.
SendReport SendQueued(HistoryQueue& queue, const std::string& conninfo, const SendLimits& limits);

/// True for the failures that sending again would only repeat: a value the database cannot
/// store (a data exception, a broken constraint, a NUL byte).
bool RefusedForGood(const DbFailure& failure);

/// The lines that tell an operator what a send left undone ("history: ..."), empty when all
/// went through; `whenSent` says what becomes of the records that wait.
std::vector<std::string> DescribeSend(const SendReport& report, const HistoryQueue& queue,
                                      const std::string& whenSent);

}  // namespace lanprobe::cli
