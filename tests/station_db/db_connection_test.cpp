// One connection against real servers, missing ones and silent ones: every failure comes
// back as a value within its bound, and never shows a password.
#include "station_db/db_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "station_db/linux/libpq_library.h"
#include "support/postgres/test_database.h"

namespace lanprobe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FixtureConninfo;
using testing::kNoServer;

// Generous liveness bounds: what matters is that nothing waits for the 30 s statements.
constexpr auto kPrompt = 5s;

TEST(DbConnection, WithoutLibpqSaysItIsNotInstalled) {
  const LibpqLoad missing = LoadLibpq("libpq-not-here.so.5");
  ASSERT_FALSE(missing.functions);
  const auto opened = DbConnection::Open(missing, "host=/nowhere", {}, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().kind, DbFailureKind::kNoLibrary);
  EXPECT_EQ(opened.failure().caption, "libpq5 is not installed");
}

TEST(DbConnection, AnAbsentSocketFailsAtOnceAndNamesTheTarget) {
  testing::ScopedTempDir folder;
  const std::string conninfo = "host=" + folder.path().string() + " password=n0t-shown";
  const auto start = Clock::now();
  const auto opened = DbConnection::Open(conninfo, {.connect = 2s});
  ASSERT_FALSE(opened);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(opened.failure().kind, DbFailureKind::kUnreachable);
  EXPECT_NE(opened.failure().detail.find(folder.path().string()), std::string::npos);
  EXPECT_EQ(opened.failure().detail.find("n0t-shown"), std::string::npos);
}

TEST(DbConnection, ASilentServerTimesOutAndACancelEndsTheWait) {
  // A socket that accepts connections and never answers the login.
  testing::ScopedTempDir folder;
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder.File(".s.PGSQL.5432");
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  const std::string conninfo = "host=" + folder.path().string() + " port=5432";

  auto start = Clock::now();
  auto opened = DbConnection::Open(conninfo, {.connect = 300ms});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().kind, DbFailureKind::kTimedOut);
  EXPECT_LT(Clock::now() - start, kPrompt);

  start = Clock::now();
  opened = DbConnection::Open(conninfo, {.connect = 30s},
                              [start] { return Clock::now() - start > 200ms; });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().kind, DbFailureKind::kCanceled);
  EXPECT_LT(Clock::now() - start, kPrompt);
  ::close(listener);
}

TEST(DbConnection, ARefusedLoginNeverShowsThePassword) {
  const auto server = FixtureConninfo();
  if (!server) GTEST_SKIP() << kNoServer;
  // The fixture's role with a password; what is sent here is wrong on purpose.
  const std::string forms[] = {
      *server + " user=lanprobe_password password='Wr0ng-S3cret'",
      *server + " user=lanprobe_password password=Wr0ng-S3cret",
  };
  for (const std::string& conninfo : forms) {
    const auto opened = DbConnection::Open(conninfo);
    ASSERT_FALSE(opened) << conninfo;
    EXPECT_EQ(opened.failure().kind, DbFailureKind::kUnreachable);
    EXPECT_NE(opened.failure().detail.find("password authentication failed"), std::string::npos)
        << opened.failure().detail;
    EXPECT_EQ(opened.failure().detail.find("Wr0ng-S3cret"), std::string::npos)
        << opened.failure().detail;
  }
  // A malformed string makes libpq quote it back: the secret is masked there too.
  const auto malformed = DbConnection::Open("postgresql://u:Wr0ng-S3cret%ZZ@/lanprobe");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.failure().detail.find("Wr0ng-S3cret"), std::string::npos)
      << malformed.failure().detail;
}

TEST(DbConnection, ValuesTravelVerbatimAsParameters) {
  const auto server = FixtureConninfo();
  if (!server) GTEST_SKIP() << kNoServer;
  auto connection = DbConnection::Open(*server);
  ASSERT_TRUE(connection) << connection.failure().detail;
  const std::string values[] = {
      "it's",
      "a \"quoted\" \\ back\\slash",
      "'); DROP TABLE lanprobe_register; --",
      "$1 $2 \\x00",
      "tab\there\nnewline",
      "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93",
      "",
  };
  for (const std::string& value : values) {
    const auto echoed = (*connection)->Execute("SELECT $1::text, length($1)", {value});
    ASSERT_TRUE(echoed) << echoed.failure().detail;
    EXPECT_EQ(echoed->rows.at(0).at(0), value);
  }
  const auto null = (*connection)->Execute("SELECT $1::text IS NULL", {DbValue{}});
  ASSERT_TRUE(null);
  EXPECT_EQ(null->rows.at(0).at(0), "t");
  const auto nul = (*connection)->Execute("SELECT $1::text", {std::string("a\0b", 3)});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.failure().kind, DbFailureKind::kInvalid);
}

TEST(DbConnection, AServerErrorIsRefusedWithItsStateAndTheConnectionGoesOn) {
  const auto server = FixtureConninfo();
  if (!server) GTEST_SKIP() << kNoServer;
  auto connection = DbConnection::Open(*server);
  ASSERT_TRUE(connection) << connection.failure().detail;
  const auto refused = (*connection)->Execute("SELECT * FROM no_such_table_here");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().kind, DbFailureKind::kRefused);
  EXPECT_EQ(refused.failure().sqlState, "42P01");
  EXPECT_NE(refused.failure().detail.find("no_such_table_here"), std::string::npos);
  const auto name = (*connection)->Execute("SELECT current_setting('application_name')");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->rows.at(0).at(0), "lanprobe");
}

TEST(DbConnection, ALongStatementEndsAtItsDeadlineOrACancelAndTheConnectionStaysUsable) {
  const auto server = FixtureConninfo();
  if (!server) GTEST_SKIP() << kNoServer;
  std::atomic<bool> cancel{false};
  auto connection =
      DbConnection::Open(*server, {.statement = 400ms}, [&] { return cancel.load(); });
  ASSERT_TRUE(connection) << connection.failure().detail;
  DbConnection& db = **connection;

  auto start = Clock::now();
  auto slept = db.Execute("SELECT pg_sleep(30)");
  ASSERT_FALSE(slept);
  EXPECT_EQ(slept.failure().kind, DbFailureKind::kTimedOut);
  EXPECT_LT(Clock::now() - start, kPrompt);
  EXPECT_FALSE(db.broken());
  EXPECT_TRUE(db.Execute("SELECT 1"));

  db.SetLimits({.statement = 60s});
  std::thread canceler([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  start = Clock::now();
  slept = db.Execute("SELECT pg_sleep(30)");
  canceler.join();
  ASSERT_FALSE(slept);
  EXPECT_EQ(slept.failure().kind, DbFailureKind::kCanceled);
  EXPECT_LT(Clock::now() - start, kPrompt);
  cancel = false;
  EXPECT_TRUE(db.Execute("SELECT 1"));
}

}  // namespace
}  // namespace lanprobe
