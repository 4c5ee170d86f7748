// dupMacTest on the shared register in PostgreSQL, run by the built lanprobe as stations run
// it: two systems with one address, outages, a cancel while another station holds the address,
// a database without the tables, and a password that never shows.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "register_cli_fixture.h"

namespace lanprobe::testing {
namespace {

using namespace std::chrono_literals;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(RegisterCliTest, OfTwoSystemsWithOneAddressTheSecondFailsOnEitherBackEnd) {
  ASSERT_EQ(Register({"init"}, schema_->conninfo()).status, 0);
  struct BackEnd {
    const char* name;
    std::string database;  // empty: the XML file
  };
  for (const BackEnd& backEnd :
       {BackEnd{"PostgreSQL", schema_->conninfo()}, BackEnd{"./dupmaclist.xml", ""}}) {
    SCOPED_TRACE(backEnd.name);
    const bool database = !backEnd.database.empty();
    ScopedTempDir folder;
    // libpq is loaded for the database only.
    CliRun traced;
    traced.env.emplace_back("LD_DEBUG", "libs");
    const CliResult first = DupMac("system-A", backEnd.database, folder, {}, {}, traced);
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(Has(first.err, "libpq.so.5"), database);

    const CliResult second = DupMac("system-B", backEnd.database, folder);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_TRUE(Has(second.out, kDuplicate)) << second.out;
    const CliResult again = DupMac("system-A", backEnd.database, folder);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(std::filesystem::exists(folder.path() / "dupmaclist.xml"), !database);
  }
}

TEST_F(RegisterCliTest, AStoppedServerFailsEveryRunClearlyAndARestartedOneRecordsAgain) {
  PrivateServer server(LANPROBE_POSTGRES_SCRIPT);
  ASSERT_TRUE(server.started());
  const std::string& database = server.conninfo();
  ASSERT_EQ(Register({"init"}, database).status, 0);
  ASSERT_EQ(DupMac("system-A", database, work_).status, 0);

  ASSERT_TRUE(server.Pause());
  for (const char* system : {"system-A", "system-B", "system-C"}) {
    SCOPED_TRACE(system);
    const CliResult during = DupMac(system, database, work_);
    EXPECT_EQ(during.status, 1) << during.out << during.err;
    EXPECT_TRUE(Has(during.out, kUnreachable)) << during.out;
  }
  const CliResult check = Register({"check", kAdapterMac}, database);
  EXPECT_EQ(check.status, 2);
  EXPECT_TRUE(Has(check.err, "Could not connect to the database")) << check.err;
  // Never a fallback to a file of this station's own.
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "dupmaclist.xml"));

  ASSERT_TRUE(server.Resume());
  EXPECT_EQ(DupMac("system-A", database, work_).status, 0);
  const CliResult after = DupMac("system-B", database, work_);
  EXPECT_EQ(after.status, 1);
  EXPECT_TRUE(Has(after.out, kDuplicate)) << after.out;
}

TEST_F(RegisterCliTest, CtrlCWhileAnotherStationHoldsTheAddressEndsTheRunCanceled) {
  ASSERT_EQ(Register({"init"}, schema_->conninfo()).status, 0);
  // Another station is in the middle of recording the address.
  auto holder = schema_->Connect();
  auto watcher = schema_->Connect();
  ASSERT_TRUE(holder && watcher);
  ASSERT_TRUE(holder->Execute("BEGIN"));
  ASSERT_TRUE(holder->Execute("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))",
                              {std::string(kAdapterMac)}));

  std::thread interrupter;
  std::atomic<bool> waiting{false};
  CliRun run;
  run.onStderr = [&](pid_t pid, const std::string& err) {
    if (interrupter.joinable() || !Has(err, "dupMacTest: running")) return;
    interrupter = std::thread([&, pid] {
      // Until the server shows lanprobe's request for the address's lock waiting.
      for (int round = 0; round < 200 && !waiting; ++round) {
        const auto rows = watcher->Execute(
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
            " AND ((classid::bigint << 32) | objid::bigint) = hashtextextended($1, 0)",
            {std::string(kAdapterMac)});
        waiting = rows && rows->rows.at(0).at(0) == DbValue("1");
        if (!waiting) std::this_thread::sleep_for(50ms);
      }
      ::kill(pid, SIGINT);
    });
  };
  const CliResult result = DupMac("system-B", schema_->conninfo(), work_, {"--debug"}, {}, run);
  if (interrupter.joinable()) interrupter.join();
  EXPECT_TRUE(waiting) << "lanprobe never waited for the address";
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  EXPECT_TRUE(Has(result.out, "canceled")) << result.out;
  // The wait itself ended, not the statement's deadline.
  EXPECT_TRUE(Has(result.err, "Canceled while waiting for the database")) << result.err;

  ASSERT_TRUE(holder->Execute("COMMIT"));
  const auto rows = watcher->Execute("SELECT count(*) FROM lanprobe_register");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows.at(0).at(0), DbValue("0")) << "a canceled run recorded its address";
}

TEST_F(RegisterCliTest, ADatabaseWithoutTheTablesNamesTheCommandThatMakesThem) {
  const CliResult run = DupMac("system-A", schema_->conninfo(), work_);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.out, "run lanprobe register init")) << run.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", kAdapterMac}, {"duplicates"}, {"export"}}) {
    SCOPED_TRACE(args.front());
    const CliResult answer = Register(args, schema_->conninfo());
    EXPECT_EQ(answer.status, 2);
    EXPECT_TRUE(Has(answer.err, "run lanprobe register init")) << answer.err;
    EXPECT_EQ(answer.out, "");
  }
}

TEST_F(RegisterCliTest, APasswordInTheConnectionStringIsNeverShown) {
  const std::string secret = "sekrit-4711";
  // The fixture's server trusts local logins: it never asks for the password.
  const std::string database = schema_->conninfo() + " password=" + secret;
  const std::string absent = "host=/nonexistent/lanprobe port=5 password='" + secret + "'";
  const std::string uri = "postgresql://lanprobe:" + secret + "@/lanprobe?host=/nonexistent/x";
  std::vector<CliResult> results;
  results.push_back(Register({"init", "--json"}, database));
  results.push_back(Lanprobe({"register", "--register", database, "duplicates"}, ""));
  for (const std::string& target : {database, absent, uri}) {
    SCOPED_TRACE(target);
    results.push_back(DupMac("system-A", target, work_, {"--debug"}, {"--xml"}));
    results.push_back(DupMac("system-B", target, work_, {"--debug"}, {"--json"}));
    results.push_back(Register({"check", kAdapterMac, "--json"}, target));
    results.push_back(Register({"export", "--json"}, target));
  }
  EXPECT_TRUE(Has(results[2].err, "password=***")) << results[2].err;
  EXPECT_TRUE(Has(results[3].out, kDuplicate)) << results[3].out;
  EXPECT_TRUE(Has(results[6].out, kUnreachable)) << results[6].out;
  for (const CliResult& result : results) {
    EXPECT_FALSE(Has(result.out + result.err, secret)) << result.out << result.err;
  }
}

}  // namespace
}  // namespace lanprobe::testing
