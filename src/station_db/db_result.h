// What every database operation answers: a value, or a failure with a caption and a detail.
// Nothing of this layer throws at its callers: hosts must never see an exception from here.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lanprobe {

/// Why an operation failed; callers choose their own wording from it.
enum class DbFailureKind {
  kNoLibrary,    ///< libpq5 could not be loaded
  kUnreachable,  ///< no connection: refused, no such socket, login refused, bad connection text
  kTimedOut,     ///< connecting or a statement passed its deadline (the statement was canceled)
  kCanceled,     ///< the caller's cancel check answered true (the statement was canceled)
  kLost,         ///< the connection broke during a statement; its outcome is unknown
  kRefused,      ///< the server answered the statement with an error
  kSchema,       ///< the tables are missing or of another schema version
  kInvalid,      ///< a value this layer cannot send (a NUL byte in text)
};

struct DbFailure {
  DbFailureKind kind = DbFailureKind::kRefused;
  std::string caption;   ///< one line, English, for an operator
  std::string detail;    ///< the redacted target and the reason; never a password
  std::string sqlState;  ///< the server's SQLSTATE for kRefused, else empty
};

/// A value or a failure.
template <typename T>
class DbResult {
 public:
  DbResult(T value) : state_(std::move(value)) {}              // NOLINT: implicit by design
  DbResult(DbFailure failure) : state_(std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const DbFailure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, DbFailure> state_;
};

/// The answer of an operation that has no value.
struct DbDone {};
using DbStatus = DbResult<DbDone>;

}  // namespace lanprobe
