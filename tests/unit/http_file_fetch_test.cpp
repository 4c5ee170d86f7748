// Tests of the HTTP exchange of the file transfer test on scripted byte streams: the request,
// the response head checks, the body written to the file, time-outs and the measured rate.
#include "tc/network/http_file_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

using ::testing::HasSubstr;

const std::string kRequest = "GET /share/a.dat HTTP/1.0\r\n\r\n";

// Hands out its script one step at a time: data (cut to the capacity asked for, the rest kept
// for the next call) or an event; the end of the script is a closed connection.
class ScriptedSource : public ResponseSource {
 public:
  struct Step {
    std::string data;
    TransferResult::Status status = TransferResult::Status::kDone;
    int error = 0;
  };

  explicit ScriptedSource(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}
  static ScriptedSource Of(const std::string& bytes) { return ScriptedSource({{bytes}}); }

  TransferResult Receive(char* buffer, size_t capacity, int timeoutMs) override {
    capacities.push_back(capacity);
    timeouts.push_back(timeoutMs);
    if (waitPerReceive.count() > 0) std::this_thread::sleep_for(waitPerReceive);
    TransferResult result;
    if (steps_.empty()) {
      result.status = TransferResult::Status::kClosed;
      return result;
    }
    Step& step = steps_.front();
    if (step.status != TransferResult::Status::kDone) {
      result.status = step.status;
      result.error = step.error;
      steps_.pop_front();
      return result;
    }
    result.bytes = std::min(capacity, step.data.size());
    step.data.copy(buffer, result.bytes);
    step.data.erase(0, result.bytes);
    if (step.data.empty()) steps_.pop_front();
    return result;
  }

  std::vector<size_t> capacities;
  std::vector<int> timeouts;
  std::chrono::milliseconds waitPerReceive{0};

 private:
  std::deque<Step> steps_;
};

std::string Head(const std::string& length) {
  return "HTTP/1.0 200 OK\r\nServer: test\r\nContent-Length: " + length + "\r\n\r\n";
}

// Deterministic bytes that differ from block to block.
std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

class HttpFileFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockSpeed(1000000);  // the six-second pause costs nothing
    SetDebugEnabled(false);
  }
  void TearDown() override {
    SetClockSpeed(1);
    SetDebugEnabled(false);
  }

  // Runs the exchange into the file "out"; answers the rate.
  double Receive(ResponseSource& source, int timeoutSeconds = 5) {
    std::FILE* file = std::fopen(dir_.File("out").c_str(), "wb");
    EXPECT_NE(file, nullptr);
    struct Closer {
      std::FILE* file;
      ~Closer() { std::fclose(file); }
    } closer{file};
    return ReceiveHttpFile(source, kRequest, file, "out", timeoutSeconds);
  }

  // The caption and detail of the MdaError the exchange raises, or "passed".
  std::string Failure(ResponseSource& source, int timeoutSeconds = 5) {
    try {
      Receive(source, timeoutSeconds);
    } catch (const MdaError& error) {
      return error.Caption() + " | " + error.Detail();
    }
    return "passed";
  }

  testing::ScopedTempDir dir_{true};
};

TEST(HttpRequestTest, IsABareHttp10Get) {
  EXPECT_EQ(HttpGetRequest("/fileshare/", "SSO.DAT"), "GET /fileshare/SSO.DAT HTTP/1.0\r\n\r\n");
}

TEST(ResponseHeadTest, AcceptsAnOkHeadAndFindsTheBody) {
  const std::string received = Head("1234") + "body";
  const ResponseHead head = ParseResponseHead(received, kRequest);
  EXPECT_EQ(head.statusLine, "HTTP/1.0 200 OK\r");
  EXPECT_EQ(head.contentLength, 1234);
  EXPECT_EQ(received.substr(head.bodyOffset), "body");

  // Field names are case-insensitive; blanks around the value do not matter.
  EXPECT_EQ(
      ParseResponseHead("HTTP/1.1 200 OK\r\ncontent-length:\t 77 \r\n\r\n", kRequest).contentLength,
      77);
  EXPECT_EQ(ParseResponseHead(Head("0"), kRequest).contentLength, 0);
  EXPECT_EQ(ParseResponseHead(Head("9223372036854775807"), kRequest).contentLength,
            std::numeric_limits<int64_t>::max());
}

TEST(ResponseHeadTest, BadHeadsFailWithWhatWasWrong) {
  struct Case {
    std::string received;
    std::string detail;
  };
  const Case cases[] = {
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
       "HTTP/1.0 404 Not Found," + kRequest},
      {"garbage", "garbage," + kRequest},
      // The server's bytes are shown escaped: they reach the operator's terminal.
      {"\x1b[2J\x1b[31mPWN\r\n", "\\x1B[2J\\x1B[31mPWN," + kRequest},
      {Head("\x1b[2J"), "Content-Length is not a number: '\\x1B[2J'"},
      {"", "," + kRequest},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n",
       "Response header does not end within the 36 "
       "bytes received"},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", "No Content-Length in the response header"},
      // A length that only appears in the body is no length.
      {"HTTP/1.0 200 OK\r\n\r\nContent-Length: 5\r\n\r\n",
       "No Content-Length in the response "
       "header"},
      {Head("-5"), "Content-Length is negative: '-5'"},
      {Head("abc"), "Content-Length is not a number: 'abc'"},
      {Head(""), "Content-Length is not a number: ''"},
      {Head("12abc"), "Content-Length is not a number: '12abc'"},
      {Head("0x10"), "Content-Length is not a number: '0x10'"},
      {Head("9223372036854775808"),
       "Content-Length is beyond any file size: "
       "'9223372036854775808'"},
      {Head("99999999999999999999999"),
       "Content-Length is beyond any file size: "
       "'99999999999999999999999'"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       "Content-Length given twice with different values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    try {
      ParseResponseHead(c.received, kRequest);
      ADD_FAILURE() << "accepted";
    } catch (const MdaError& error) {
      EXPECT_EQ(error.Caption(), "HTTP status error");
      EXPECT_EQ(error.Detail(), c.detail);
    }
  }
}

TEST(TransferRateTest, CountsMegabitsOfTwoToTheTwentiethBitsWithoutOverflow) {
  EXPECT_DOUBLE_EQ(TransferRateMbps(1024 * 1024, 1.0), 8.0);
  // 256 MiB * 8 no longer fits in 32 bits.
  EXPECT_DOUBLE_EQ(TransferRateMbps(int64_t{256} * 1024 * 1024, 2.0), 1024.0);
  EXPECT_DOUBLE_EQ(TransferRateMbps(int64_t{5} * 1024 * 1024 * 1024, 1.0), 40960.0);
  // Whole megabits only: 100 KiB is none.
  EXPECT_DOUBLE_EQ(TransferRateMbps(100 * 1024, 0.5), 0.0);
  EXPECT_EQ(TransferRateMbps(1024 * 1024, 0.0), std::numeric_limits<double>::max());
}

TEST_F(HttpFileFetchTest, WritesExactlyTheAnnouncedBodyFromEveryReceive) {
  const std::string body = Body(3 * 1024 * 1024 + 17);
  ScriptedSource source({{Head(std::to_string(body.size())) + body.substr(0, 1000)},
                         {body.substr(1000, 2 * 1024 * 1024)},
                         {body.substr(1000 + 2 * 1024 * 1024) + "trailing bytes not in the file"}});
  const uint64_t before = TickCount();
  Receive(source, 7);
  EXPECT_EQ(dir_.Read("out"), body);
  // The first receive takes a short piece; every receive waits at most the time-out.
  EXPECT_EQ(source.capacities.front(), kFirstReceiveSize);
  EXPECT_THAT(source.timeouts, ::testing::Each(7000));
  // More than 1 MiB was still to come: the body had six seconds to gather first.
  EXPECT_GE(TickCount() - before, kPauseMs);
}

TEST_F(HttpFileFetchTest, SmallBodiesAndHeadsSplitOverReceivesNeedNoPause) {
  const std::string body = Body(5000);
  const std::string all = Head("5000") + body;
  std::vector<ScriptedSource::Step> steps;
  for (size_t at = 0; at < all.size(); at += 10) steps.push_back({all.substr(at, 10)});
  ScriptedSource source(steps);
  SetClockSpeed(1);  // real time: only a pause could take six seconds
  const uint64_t before = TickCount();
  Receive(source);
  EXPECT_EQ(dir_.Read("out"), body);
  EXPECT_LT(TickCount() - before, kPauseMs);

  ScriptedSource empty = ScriptedSource::Of(Head("0"));
  EXPECT_EQ(Failure(empty), "passed");
  EXPECT_EQ(dir_.Read("out"), "");
}

TEST_F(HttpFileFetchTest, AHeadThatNeverEndsFailsAtTheLimit) {
  // A server that sends header lines without end is cut off at the limit.
  std::string endless = "HTTP/1.0 200 OK\r\n";
  while (endless.size() < 3 * kResponseHeadLimit) endless += "X-Filler: 0123456789\r\n";
  ScriptedSource source = ScriptedSource::Of(endless);
  EXPECT_EQ(Failure(source), "HTTP status error | Response header does not end within the " +
                                 std::to_string(kResponseHeadLimit) + " bytes received");
}

TEST_F(HttpFileFetchTest, ABodyThatStopsShortOrStallsFailsAndSaysWhere) {
  using Status = TransferResult::Status;
  struct Case {
    std::vector<ScriptedSource::Step> steps;
    std::string outcome;
  };
  const Case cases[] = {
      {{{Head("100") + std::string(40, 'x')}},
       "Error receiving data from server | Server closed the connection after 40 of 100 bytes"},
      {{{Head("100") + std::string(40, 'x')}, {"", Status::kTimedOut}},
       "Error receiving data from server | No data from server for 3 s after 40 of 100 bytes"},
      {{{Head("100")}, {"", Status::kError, 104}},
       "Error receiving data from server | Receive error 104 (Connection reset by peer) after 0 "
       "of 100 bytes"},
      {{{"HTTP/1.0 200 OK\r\n"}, {"", Status::kTimedOut}},
       "Error receiving data from server | No data from server for 3 s after 17 bytes of the "
       "response"},
      {{{"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n"}},
       "HTTP status error | Response header does not end within the 36 bytes received"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    ScriptedSource source(c.steps);
    EXPECT_EQ(Failure(source, 3), c.outcome);
  }
}

TEST_F(HttpFileFetchTest, TheRateCountsTheTimeReceivesWaitNotProcessorTime) {
  // Each receive waits 30 ms for the network while using no processor time.
  const std::string body = Body(2 * 1024 * 1024);
  ScriptedSource source({{Head(std::to_string(body.size()))},
                         {body.substr(0, 1024 * 1024)},
                         {body.substr(1024 * 1024)}});
  source.waitPerReceive = std::chrono::milliseconds(30);
  const double rate = Receive(source);
  // 16 Mbit over at least 60 ms of receiving: at most about 267 Mbit/s.
  EXPECT_GT(rate, 0.0);
  EXPECT_LE(rate, 16.0 / 0.060);
}

TEST_F(HttpFileFetchTest, AFileThatCannotBeWrittenFails) {
  std::FILE* readOnly = std::fopen(dir_.File("ro").c_str(), "w+");
  ASSERT_NE(readOnly, nullptr);
  std::fclose(readOnly);
  readOnly = std::fopen(dir_.File("ro").c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  ScriptedSource source = ScriptedSource::Of(Head("5000") + Body(5000));
  try {
    // A stream opened for reading refuses every write, as a full disk would.
    ReceiveHttpFile(source, kRequest, readOnly, "ro", 5);
    ADD_FAILURE() << "passed";
  } catch (const MdaError& error) {
    EXPECT_EQ(error.Caption(), "Error open file");
    EXPECT_EQ(error.Detail(), "ro could not be written");
  }
  std::fclose(readOnly);
}

}  // namespace
}  // namespace lanprobe
