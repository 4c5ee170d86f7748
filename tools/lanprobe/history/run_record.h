// The history record of a finished run: what ran where, its verdict and error, when and for
// how long, on which station and system, with which lanprobe.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "check_result.h"
#include "run_request.h"
#include "station_db/history_store.h"

namespace lanprobe::cli {

/// The adapter as the identification describes it.
struct AdapterFacts {
  std::string name;        ///< the component's name (eth1)
  std::string kernelName;  ///< the kernel's (enp3s0)
  std::string mac;         ///< 00-1B-21-0A-0B-0C
  std::string pciIds;      ///< "8086:10D3 8086:A01F": vendor:device subsystem-vendor:subsystem
};

/// The facts of adapter `device` in an identification document (`lanprobe id --json`); only
/// the name when the document does not list it.
AdapterFacts AdapterFactsOf(const nlohmann::ordered_json& idDocument, const std::string& device);

struct FinishedRun {
  RunRequest request;
  TestOutcome outcome;
  AdapterFacts adapter;
  std::chrono::system_clock::time_point started;
  std::chrono::milliseconds duration{0};
};

/// The record, with a new random id, this station's host name, this system's identity and
/// lanprobe's version. Texts are cut to a bounded length (at a character's boundary) and rid
/// of NUL bytes, which the database does not store.
HistoryRecord MakeRunRecord(const FinishedRun& run);

/// A random (version 4) UUID, lower case; empty when no random bytes can be had.
std::string NewRecordId();

/// The parameters of a request as the record keeps them: a JSON object of names and texts
/// ({"speed": "1000"}), with "retries" and "loop" when the request sets them.
std::string ParametersText(const RunRequest& request);

/// The version of this lanprobe.
const char* LanprobeVersion();

}  // namespace lanprobe::cli
