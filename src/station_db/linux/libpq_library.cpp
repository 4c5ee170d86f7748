// libpq, loaded at first need instead of linked.
#include "station_db/linux/libpq_library.h"

#include <dlfcn.h>

namespace lanprobe {
namespace {

// Looks up `name` and casts it to the header's pointer type. `missing` is written only while it is
// empty, so it keeps the first absent name.
template <typename Function>
bool Resolve(void* handle, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

}  // namespace

// RTLD_NOW makes unresolved dependencies fail here rather than at the first call, and RTLD_LOCAL
// keeps libpq's symbols out of the global namespace. A handle that loads fully is never closed, so
// the pointers stay valid for the process.
LibpqLoad LoadLibpq(const char* file) {
  LibpqLoad load;
  void* const handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror gives the loader's reason; when it has none, the file name stands in the message.
    const char* reason = ::dlerror();
    load.error =
        std::string("libpq5 is not installed (") + (reason != nullptr ? reason : file) + ")";
    return load;
  }
  // The functions are collected locally and copied into `load` only when all of them resolved, so
  // `functions` is either complete or absent.
  LibpqFunctions f;
  std::string missing;
  // Every one is tried so that `missing` names the first absent function.
  bool all = Resolve(handle, "PQconnectStartParams", f.connectStartParams, missing);
  // `&=` evaluates its right side every time, unlike `&&`, so each lookup runs even after one has
  // failed.
  all &= Resolve(handle, "PQconnectPoll", f.connectPoll, missing);
  all &= Resolve(handle, "PQstatus", f.status, missing);
  all &= Resolve(handle, "PQsocket", f.socket, missing);
  all &= Resolve(handle, "PQerrorMessage", f.errorMessage, missing);
  all &= Resolve(handle, "PQfinish", f.finish, missing);
  all &= Resolve(handle, "PQsetnonblocking", f.setNonblocking, missing);
  all &= Resolve(handle, "PQsendQueryParams", f.sendQueryParams, missing);
  all &= Resolve(handle, "PQflush", f.flush, missing);
  all &= Resolve(handle, "PQconsumeInput", f.consumeInput, missing);
  all &= Resolve(handle, "PQisBusy", f.isBusy, missing);
  all &= Resolve(handle, "PQgetResult", f.getResult, missing);
  all &= Resolve(handle, "PQresultStatus", f.resultStatus, missing);
  all &= Resolve(handle, "PQresultErrorMessage", f.resultErrorMessage, missing);
  all &= Resolve(handle, "PQresultErrorField", f.resultErrorField, missing);
  all &= Resolve(handle, "PQntuples", f.ntuples, missing);
  all &= Resolve(handle, "PQnfields", f.nfields, missing);
  all &= Resolve(handle, "PQgetvalue", f.getValue, missing);
  all &= Resolve(handle, "PQgetlength", f.getLength, missing);
  all &= Resolve(handle, "PQgetisnull", f.getIsNull, missing);
  all &= Resolve(handle, "PQcmdTuples", f.cmdTuples, missing);
  all &= Resolve(handle, "PQclear", f.clear, missing);
  all &= Resolve(handle, "PQgetCancel", f.getCancel, missing);
  all &= Resolve(handle, "PQfreeCancel", f.freeCancel, missing);
  all &= Resolve(handle, "PQcancel", f.cancel, missing);
  all &= Resolve(handle, "PQtransactionStatus", f.transactionStatus, missing);
  all &= Resolve(handle, "PQsetNoticeProcessor", f.setNoticeProcessor, missing);
  // The handle is closed because no resolved pointer leaves this function on this path.
  if (!all) {
    ::dlclose(handle);
    load.error = std::string("libpq5 is not usable: ") + file + " lacks " + missing;
    return load;
  }
  load.functions = f;
  return load;
}

// A function-local static is initialized once, even with several threads calling at the same time,
// and a failed load is cached the same way.
const LibpqLoad& MachineLibpq() {
  // Loaded once: a machine without libpq5 stays without it for the process.
  static const LibpqLoad load = LoadLibpq(kLibpqSoname);
  return load;
}

}  // namespace lanprobe
