// libpq, loaded at first need instead of linked: only stations that name a database pay for
// it and for the TLS and Kerberos libraries it pulls in.
#pragma once

#include <optional>
#include <string>

extern "C" {
#include <libpq-fe.h>
}

namespace lanprobe {

/// The soname of Debian's libpq5.
inline constexpr const char* kLibpqSoname = "libpq.so.5";

/// The libpq functions this layer calls, with the header's own signatures.
struct LibpqFunctions {
  decltype(&::PQconnectStartParams) connectStartParams = nullptr;
  decltype(&::PQconnectPoll) connectPoll = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQsocket) socket = nullptr;
  decltype(&::PQerrorMessage) errorMessage = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQsetnonblocking) setNonblocking = nullptr;
  decltype(&::PQsendQueryParams) sendQueryParams = nullptr;
  decltype(&::PQflush) flush = nullptr;
  decltype(&::PQconsumeInput) consumeInput = nullptr;
  decltype(&::PQisBusy) isBusy = nullptr;
  decltype(&::PQgetResult) getResult = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&::PQresultErrorField) resultErrorField = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQnfields) nfields = nullptr;
  decltype(&::PQgetvalue) getValue = nullptr;
  decltype(&::PQgetlength) getLength = nullptr;
  decltype(&::PQgetisnull) getIsNull = nullptr;
  decltype(&::PQcmdTuples) cmdTuples = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQgetCancel) getCancel = nullptr;
  decltype(&::PQfreeCancel) freeCancel = nullptr;
  decltype(&::PQcancel) cancel = nullptr;
  decltype(&::PQtransactionStatus) transactionStatus = nullptr;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
};

/// The outcome of loading: the functions, or why there are none.
struct LibpqLoad {
  std::optional<LibpqFunctions> functions;
  std::string error;  ///< "libpq5 is not installed" and the loader's reason, when none
};

/// Loads `file` (a soname or a path) and resolves every function; a library that loads is
/// kept for the process. Each call loads anew: tests name a missing library with it.
LibpqLoad LoadLibpq(const char* file);

/// The machine's libpq5, loaded at the first call and kept; the same answer ever after.
/// Safe to call from several threads.
const LibpqLoad& MachineLibpq();

}  // namespace lanprobe
