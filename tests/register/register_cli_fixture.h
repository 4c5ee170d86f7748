// What the register's process tests share: the built lanprobe run against a schema of its own
// in the fixture's PostgreSQL, as one system or another, and its JSON checked against the
// documented schema.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "support/postgres/test_database.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {

/// eth0 of the fixture machine, and its address.
inline constexpr const char* kAdapter = "eth0";
inline constexpr const char* kAdapterMac = "3C-97-0E-11-22-33";

inline constexpr const char* kUnreachable = "Could not reach the duplicate MAC address register";
inline constexpr const char* kDuplicate = "Duplicate mac address found";

class RegisterCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each run names its register and its system itself.
    ::unsetenv("LANPROBE_REGISTER");
    ::unsetenv("LANPROBE_SYSTEM_ID");
    const auto server = FixtureConninfo();
    if (!server) GTEST_SKIP() << kNoServer;
    schema_ = std::make_unique<TestSchema>(*server);
  }

  void TearDown() override {
    if (outputs_.empty() || HasFailure()) return;
    const std::string source = LANPROBE_FIXTURES_DIR "/../..";
    CliRun validate;
    validate.program = "/usr/bin/python3";
    validate.args = {source + "/tests/cli/cli_json_validate.py",
                     source + "/docs/lanprobe-output.schema.json"};
    validate.args.insert(validate.args.end(), outputs_.begin(), outputs_.end());
    const CliResult result = RunLanprobe(std::move(validate));
    if (result.status == 77) GTEST_SKIP() << result.err;  // python3-jsonschema is missing
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  }

  /// lanprobe with `database` in LANPROBE_REGISTER (empty: unset) as the system `system`.
  CliResult Lanprobe(std::vector<std::string> args, const std::string& database,
                     const std::string& system = "system-A", CliRun run = {}) {
    run.args = std::move(args);
    if (!database.empty()) run.env.emplace_back("LANPROBE_REGISTER", database);
    run.env.emplace_back("LANPROBE_SYSTEM_ID", system);
    return RunLanprobe(std::move(run));
  }

  /// dupMacTest on eth0 in factory mode, run in `folder` (where ./dupmaclist.xml is);
  /// `options` go before `run` (--debug) or after the test (--json).
  CliResult DupMac(const std::string& system, const std::string& database,
                   const ScopedTempDir& folder, std::vector<std::string> before = {},
                   std::vector<std::string> after = {}, CliRun run = {}) {
    std::vector<std::string> args = {"-C", folder.path().string(), "--factory"};
    args.insert(args.end(), before.begin(), before.end());
    args.insert(args.end(), {"run", kAdapter, "dupMacTest"});
    args.insert(args.end(), after.begin(), after.end());
    return Lanprobe(std::move(args), database, system, std::move(run));
  }

  /// `lanprobe register ARGS` on `database`.
  CliResult Register(std::vector<std::string> args, const std::string& database,
                     std::string input = {}) {
    args.insert(args.begin(), "register");
    CliRun run;
    run.input = std::move(input);
    return Lanprobe(std::move(args), database, "system-A", std::move(run));
  }

  /// The output as JSON, kept to be checked against the schema at the end of the test.
  nlohmann::json Parse(const CliResult& result) {
    nlohmann::json json;
    EXPECT_NO_THROW(json = nlohmann::json::parse(result.out)) << result.out << result.err;
    const std::string name = "output" + std::to_string(outputs_.size()) + ".json";
    jsonFolder_.Write(name, result.out);
    outputs_.push_back(jsonFolder_.File(name));
    return json;
  }

  std::unique_ptr<TestSchema> schema_;
  ScopedTempDir work_;

 private:
  ScopedTempDir jsonFolder_;
  std::vector<std::string> outputs_;
};

}  // namespace lanprobe::testing
