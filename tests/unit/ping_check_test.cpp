// The ping test's parameters, its choice and check of the target, and what it
// writes for the operator, with the echo engine replaced by a script.
#include "tc/network/checks/ping_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/persistence_factory.h"
#include "common/xml_object.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

// What the scripted engine saw and answers; reset by the fixture.
struct Script {
  // Holds the last request the engine got, so tests can check the target, timeout, bind address
  // and interface that reached it. It stays empty when the run stops before any echo.
  std::optional<EchoRequest> seen;
  // Returned by the engine. False makes the run fail as if no echo was answered, while the replies
  // in the report still reach the output.
  bool answer = true;
  // Copied whole into the caller's report on every call, so the replies set here are the ones the
  // check formats.
  EchoReport report;
};
// A single global shared by the engine function and the tests, because SetEchoEngine takes a plain
// function pointer that carries no state of its own.
Script script;

bool ScriptedEngine(const EchoRequest& request, EchoReport& report) {
  script.seen = request;
  report = script.report;
  return script.answer;
}

class PingCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = Script();
    // Installed before each test so no real echo is sent; TearDown puts nullptr back and clears
    // the script again.
    SetEchoEngine(&ScriptedEngine);
    SetDebugEnabled(false);
    // This address is what an empty remoteIP falls back to and what every echo is bound to, and
    // the interface id is what the echoes leave through.
    device.setIpAddress("10.77.0.1");
    device.setInterfaceId("lpn0");
  }
  void TearDown() override {
    SetEchoEngine(nullptr);
    script = Script();
  }

  // Builds the runTest element the check reads, setting one attribute per pair in the given order.
  static XmlObject Request(std::initializer_list<std::pair<const char*, const char*>> attributes) {
    XmlObject request;
    request.name = "runTest";
    for (const auto& [name, value] : attributes) request.SetAttribute(name, value);
    return request;
  }

  // The MdaError a run raises, or nullopt when it passes.
  std::optional<MdaError> RunExpectingError(XmlObject request) {
    // A fresh check on each call, so the timeout or output of an earlier case cannot carry over
    // into the next.
    NetCableTest test(device);
    try {
      test.DoRun(request);
    } catch (const MdaError& error) {
      return error;
    }
    return std::nullopt;
  }

  NetworkDevice device{"eth0"};
};

TEST_F(PingCheckTest, TargetIsChosenAndCheckedBeforeAnyEcho) {
  // Gives the dhcpPing cases a server to aim at; when dhcpPing is on, that server replaces
  // whatever remoteIP says.
  device.setDhcpServer("10.77.0.9");
  struct Case {
    const char* remoteIp;
    const char* dhcpPing;
    const char* pinged;  // nullptr: refused as invalid
  };
  // Per these cases, one pair of single quotes around the address is stripped and blanks after the
  // closing quote are dropped, but a bare address with a trailing blank is refused. dhcpPing is on
  // for 1 even amid blanks and off for yes.
  const std::vector<Case> cases = {
      {"10.1.2.3", "0", "10.1.2.3"},
      {"'192.168.0.1'", "0", "192.168.0.1"},
      {"'192.168.0.1' ", "0", "192.168.0.1"},
      {"", "0", "10.77.0.1"},  // nothing given: the adapter's own address
      {"10.1.2.3", "1", "10.77.0.9"},
      {"10.1.2.3", " 1\t", "10.77.0.9"},
      {"10.1.2.3", "yes", "10.1.2.3"},
      {"999.1.1.1", "0", "999.1.1.1"},  // the numbers are the resolver's to judge
      {"192.168.0.1 ", "0", nullptr},
      {"1.2.3", "0", nullptr},
      {"1.2.3.4.5", "0", nullptr},
      {"0.0.0.0", "0", nullptr},
      {"1234567890.1.1.1", "0", nullptr},
      {"host.example", "0", nullptr},
      {"'", "0", nullptr},
      {"''", "0", nullptr},
      {"::1", "0", nullptr},
  };
  for (const Case& c : cases) {
    // Cleared per case so the later check of seen reflects only this run, not an earlier accepted
    // case.
    script.seen.reset();
    const auto error =
        RunExpectingError(Request({{"remoteIP", c.remoteIp}, {"dhcpPing", c.dhcpPing}}));
    // An accepted target must reach the engine exactly in its normalised form.
    if (c.pinged != nullptr) {
      EXPECT_FALSE(error) << c.remoteIp << ": " << error->Caption();
      ASSERT_TRUE(script.seen) << c.remoteIp;
      EXPECT_EQ(script.seen->target, c.pinged) << c.remoteIp;
    } else {
      // A refused target raises the invalid-address caption and the engine is never called, which
      // shows the check runs before any echo.
      ASSERT_TRUE(error) << c.remoteIp;
      EXPECT_EQ(error->Caption(), "IP address invalid") << c.remoteIp;
      EXPECT_FALSE(script.seen) << c.remoteIp;
    }
  }
}

TEST_F(PingCheckTest, InvalidTargetIsNamedInTheDetail) {
  // The detail repeats the target exactly as given, trailing blank included, after "IP Address:"
  // and two blanks.
  const auto spaced = RunExpectingError(Request({{"remoteIP", "192.168.0.1 "}}));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->Detail(), "IP Address:  192.168.0.1 ");

  // DHCP ping of an adapter that has no DHCP server: an empty target.
  const auto noServer = RunExpectingError(Request({{"remoteIP", "10.1.2.3"}, {"dhcpPing", "1"}}));
  ASSERT_TRUE(noServer);
  EXPECT_EQ(noServer->Caption(), "IP address invalid");
  // The fixture device has no DHCP server set, so the detail ends right after the two blanks.
  EXPECT_EQ(noServer->Detail(), "IP Address:  ");
}

TEST_F(PingCheckTest, UnansweredEchoesFailTheTest) {
  script.answer = false;
  const auto error = RunExpectingError(Request({{"remoteIP", "999.1.1.1"}}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Caption(), "Could not ping remote machine");
  EXPECT_EQ(error->Detail(), "IP address:  999.1.1.1");
}

TEST_F(PingCheckTest, EchoesLeaveFromTheAdapterWithinTheTimeout) {
  struct Case {
    const char* timeout;  // nullptr: absent
    uint32_t seconds;
  };
  // Per these cases, the timeout is read from its leading digits, so 7x gives 7. Anything without
  // leading digits keeps the default of 5, and the result is held to 1..30: 0 becomes 1 and the
  // overlong number becomes 30.
  for (const Case& c : std::vector<Case>{{nullptr, 5},
                                         {"10", 10},
                                         {"7x", 7},
                                         {"abc", 5},
                                         {"", 5},
                                         {"0", 1},
                                         {"99999999999999", 30}}) {
    NetCableTest test(device);
    XmlObject request = Request({{"remoteIP", "10.77.0.2"}});
    if (c.timeout != nullptr) request.SetAttribute("timeout", c.timeout);
    EXPECT_TRUE(test.DoRun(request));
    ASSERT_TRUE(script.seen);
    // The engine gets the timeout in milliseconds, so a timeout of 7 arrives as 7000.
    EXPECT_EQ(script.seen->timeoutMs, c.seconds * 1000) << (c.timeout ? c.timeout : "absent");
    EXPECT_EQ(test.timeout(), c.seconds);
    // bindAddress and interfaceName come from the fixture device's setIpAddress and
    // setInterfaceId, not from the request.
    EXPECT_EQ(script.seen->bindAddress, "10.77.0.1");
    EXPECT_EQ(script.seen->interfaceName, "lpn0");
  }
}

TEST_F(PingCheckTest, OutputShowsEachReplyTimeAndTheirSummary) {
  // Reply times are given in microseconds and shown in milliseconds with three decimals, so 101
  // shows as 0.101 ms.
  for (uint64_t us : {101u, 123u, 150u, 118u}) script.report.replies.push_back({"10.77.0.2", us});
  NetCableTest test(device);
  XmlObject request = Request({{"remoteIP", "10.77.0.2"}});
  ASSERT_TRUE(test.DoRun(request));
  const std::string output = test.output().str();
  EXPECT_NE(output.find("Reply from 10.77.0.2: time=0.101 ms\n"), std::string::npos) << output;
  EXPECT_NE(output.find("time=0.118 ms\n"), std::string::npos) << output;
  // The average of 101, 123, 150 and 118 is 492 / 4 = 123 microseconds, shown as 0.123.
  EXPECT_NE(output.find("min/avg/max = 0.101/0.123/0.150 ms\n"), std::string::npos) << output;

  // A failed run still shows the replies that did come.
  script.answer = false;
  // Keeps the first three replies. 374 / 3 is 124.67, and the expected 0.124 shows the average is
  // truncated, not rounded.
  script.report.replies.resize(3);
  NetCableTest failing(device);
  EXPECT_THROW(failing.DoRun(request), MdaError);
  EXPECT_NE(failing.output().str().find("min/avg/max = 0.101/0.124/0.150 ms"), std::string::npos)
      << failing.output().str();
}

TEST_F(PingCheckTest, CatalogOffersTheDhcpServerElseGatewayElseDns) {
  struct Case {
    const char* dhcp;
    const char* gateway;
    const char* dns;
    const char* offered;
  };
  for (const Case& c : std::vector<Case>{{"10.0.0.5", "10.0.0.1", "10.0.0.53", "10.0.0.5"},
                                         {"", "10.0.0.1", "10.0.0.53", "10.0.0.1"},
                                         {"", "", "10.0.0.53", "10.0.0.53"},
                                         {"", "", "", "0.0.0.0"}}) {
    // A new adapter per case, so fields set by an earlier case cannot leak into the next.
    NetworkDevice adapter("eth1");
    adapter.setDhcpServer(c.dhcp);
    adapter.setField(NetField::kGateway, c.gateway);
    adapter.setField(NetField::kDns1, c.dns);
    NetCableTest test(adapter);
    const XmlObject entry(test.catalogEntry());
    const auto parameters = entry.FindChildren("parameter");
    // The order is retries, timeout, remoteIP, dhcpPing, which is why remoteIP is read at index 2.
    ASSERT_EQ(parameters.size(), 4u);  // retries first
    EXPECT_EQ(parameters[2]->GetAttribute("name"), "remoteIP");
    EXPECT_EQ(parameters[2]->GetAttribute("defaultValue"), c.offered);
  }
}

TEST_F(PingCheckTest, CatalogEntryDescribesTheTestAndItsParameters) {
  NetCableTest test(device);
  const XmlObject entry(test.catalogEntry());
  EXPECT_EQ(entry.GetAttribute("name"), "pingTest");
  EXPECT_EQ(entry.GetAttribute("caption"), "Ping Test");
  EXPECT_EQ(entry.GetAttribute("fieldtest"), "1");
  EXPECT_EQ(entry.GetAttribute("quick"), "0");
  EXPECT_EQ(entry.GetAttribute("complete"), "0");

  const auto parameters = entry.FindChildren("parameter");
  ASSERT_EQ(parameters.size(), 4u);
  // Joins each attribute as name=value in document order, so the expected strings also pin the
  // order. That order differs between the two parameters: type comes before min for timeout and
  // after max for dhcpPing.
  const auto attributes = [](const XmlObject* parameter) {
    std::string text;
    for (const XmlAttribute& a : parameter->Attributes()) text += a.name + "=" + a.value + ";";
    return text;
  };
  EXPECT_EQ(attributes(parameters[1]),
            "name=timeout;caption=Timeout;description=Timeout period in seconds;type=int;min=1;"
            "max=30;defaultValue=5;");
  EXPECT_EQ(attributes(parameters[3]),
            "name=dhcpPing;caption=Enable DHCP ping;description=Pings the DHCP server;min=0;"
            "max=1;type=bool;defaultValue=0;");
}

TEST_F(PingCheckTest, CopiesAndFactoryInstancesKeepTheTimeout) {
  NetCableTest test(device);
  XmlObject request = Request({{"remoteIP", "10.77.0.2"}, {"timeout", "12"}});
  // The run stores the requested timeout in the check, so the clone below must carry 12.
  test.DoRun(request);
  const auto copy = test.Clone();
  EXPECT_EQ(static_cast<const NetCableTest&>(*copy).timeout(), 12u);
  // The clone points at the same device object as the original.
  EXPECT_EQ(static_cast<const NetCableTest&>(*copy).device(), &device);

  // Looks the class up by its registered name. An instance made this way has never run, so it
  // shows the default timeout of 5.
  const PersistentCreator create = PersistenceFactory::Instance().Find("NetCableTest");
  ASSERT_NE(create, nullptr);
  const auto made = create();
  EXPECT_EQ(static_cast<const NetCableTest&>(*made).timeout(), 5u);
}

}  // namespace
}  // namespace lanprobe
