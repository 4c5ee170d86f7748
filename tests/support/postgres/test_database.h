// Tests' access to a real PostgreSQL: the shared private server of the "postgres" CTest
// fixture, with a fresh schema per test, and servers of their own for outages.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "station_db/db_connection.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {

/// The fixture server's connection string; nullopt when there is none (PostgreSQL is not
/// installed, or the test runs outside CTest).
inline std::optional<std::string> FixtureConninfo() {
  const char* file = std::getenv("LANPROBE_TEST_POSTGRES");
  if (file == nullptr) return std::nullopt;
  std::ifstream in(file);
  std::string conninfo;
  std::getline(in, conninfo);
  if (conninfo.empty()) return std::nullopt;
  return conninfo;
}

inline constexpr const char* kNoServer =
    "no PostgreSQL server: it is not installed, or the test runs outside CTest's \"postgres\" "
    "fixture";

/// A schema of its own in the fixture's database, dropped at the end: tests that run at the
/// same time do not see each other's tables. `conninfo()` selects it through search_path.
class TestSchema {
 public:
  explicit TestSchema(const std::string& server) {
    static std::atomic<int> counter{0};
    name_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    conninfo_ = server + " options='-c search_path=" + name_ + "'";
    admin_ = Connect(server);
    if (admin_) admin_->Execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
    if (admin_) admin_->Execute("CREATE SCHEMA " + name_);
  }
  ~TestSchema() {
    if (admin_) admin_->Execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
  }
  TestSchema(const TestSchema&) = delete;
  TestSchema& operator=(const TestSchema&) = delete;

  const std::string& conninfo() const { return conninfo_; }
  /// A new connection into the schema; null when connecting failed (the test then fails).
  std::unique_ptr<DbConnection> Connect() const { return Connect(conninfo_); }

 private:
  static std::unique_ptr<DbConnection> Connect(const std::string& conninfo) {
    auto opened = DbConnection::Open(conninfo);
    return opened ? std::move(*opened) : nullptr;
  }

  std::string name_;
  std::string conninfo_;
  std::unique_ptr<DbConnection> admin_;
};

/// A server of the test's own, started through the fixture's script, for tests that stop it.
class PrivateServer {
 public:
  explicit PrivateServer(std::string script) : script_(std::move(script)) {
    started_ = Run("start") == 0;
    if (started_) {
      std::ifstream in(file_);
      std::getline(in, conninfo_);
    }
  }
  ~PrivateServer() { Run("stop"); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool started() const { return started_ && !conninfo_.empty(); }
  const std::string& conninfo() const { return conninfo_; }
  bool Pause() { return Run("pause") == 0; }
  bool Resume() { return Run("resume") == 0; }

 private:
  int Run(const char* mode) const {
    const std::string command =
        "bash '" + script_ + "' " + mode + " '" + file_ + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
  }

  std::string script_;
  ScopedTempDir folder_;
  std::string file_ = folder_.File("conninfo");
  std::string conninfo_;
  bool started_ = false;
};

}  // namespace lanprobe::testing
