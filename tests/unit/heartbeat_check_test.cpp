// Tests of NetHeartbeatTest: catalog entry, time-out attribute, saved form, and a run on an
// adapter that cannot listen.
#include "tc/network/checks/heartbeat_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/object_stream.h"
#include "common/xml_object.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Copies the attributes in the order Attributes() yields them, so comparing against a vector
// checks order as well as names and values.
Attributes AttributesOf(const XmlObject& element) {
  Attributes attributes;
  for (const XmlAttribute& attribute : element.Attributes()) {
    attributes.emplace_back(attribute.name, attribute.value);
  }
  return attributes;
}

// Checks the catalog entry's identity, its flags "complete" 1 and "quick" and "fieldtest" 0, and
// exactly two parameter children. Retries comes first and timeout second, so the index into
// Children() fixes their order.
TEST(HeartbeatCheckTest, CatalogEntryCarriesTheTimeoutParameterAfterRetries) {
  NetworkDevice device("eth0");
  NetHeartbeatTest test(&device);
  const XmlObject element(test.catalogEntry());
  EXPECT_EQ(element.GetAttribute("name"), "heartbeatTest");
  EXPECT_EQ(element.GetAttribute("caption"), "Network heartbeat test");
  EXPECT_EQ(element.GetAttribute("description"),
            "This test verifies the heartbeat cable between the nodes");
  EXPECT_EQ(element.GetAttribute("complete"), "1");
  EXPECT_EQ(element.GetAttribute("quick"), "0");
  EXPECT_EQ(element.GetAttribute("fieldtest"), "0");
  ASSERT_EQ(element.Children().size(), 2u);
  EXPECT_EQ(element.Children()[0].GetAttribute("name"), "retries");
  // The timeout parameter's attributes, in their expected order: an int from 5 to 60 seconds with
  // 30 as default.
  const Attributes expected = {
      {"name", "timeout"},   {"caption", "Timeout"}, {"description", "Timeout period in seconds"},
      {"type", "int"},       {"min", "5"},           {"max", "60"},
      {"defaultValue", "30"}};
  EXPECT_EQ(AttributesOf(element.Children()[1]), expected);
  EXPECT_TRUE(test.needsExclusiveDevice());
}

// Empty, "auto", negative and blank-led text all give the default 30. "12seconds" keeps its
// leading digits, giving 12. "0" stays 0 and is not raised to the catalog minimum of 5. A 20-digit
// number is capped at 2147483647.
TEST(HeartbeatCheckTest, TimeoutTextGivesSeconds) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"", 30},          {"auto", 30}, {"-5", 30},
      {" 7", 30},        {"7", 7},     {"0", 0},
      {"12seconds", 12}, {"60", 60},   {"99999999999999999999", 2147483647u},
  };
  for (const auto& [text, seconds] : cases) {
    EXPECT_EQ(HeartbeatTimeoutSeconds(text), seconds) << "'" << text << "'";
  }
}

// The device has an interface id but no address. The run still fails with exactly one error, and
// the timeout from the request is kept.
TEST(HeartbeatCheckTest, AdapterWithoutAddressFailsWithoutHeartbeat) {
  NetworkDevice device("eth0");
  device.setInterfaceId("eth0");  // no IP address: nothing to listen on
  NetHeartbeatTest test(&device);
  XmlObject request("<runTest device='eth0' test='heartbeatTest' timeout='9' retries='0'/>");
  const XmlObject result(test.run(request));
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  const auto errors = result.FindChildren("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->GetAttribute("caption"), "Did not receive heartbeat");
  EXPECT_EQ(test.timeout(), 9u);
}

// A run with timeout 0 fails at once, so the test is saved as failed with timeout 0. After addTest
// the device owns it, and a stream round trip must restore both values.
TEST(HeartbeatCheckTest, IsSavedAndRestoredWithItsTimeout) {
  NetworkDevice device("eth3");
  auto heartbeat = std::make_unique<NetHeartbeatTest>(&device);
  XmlObject request("<runTest timeout='0' retries='0'/>");
  heartbeat->run(request);  // fails at once, leaving timeout 0
  device.addTest(std::move(heartbeat));

  std::stringstream bytes;
  {
    optstream out(bytes);
    out.WriteObject(&device);
  }
  iptstream in(bytes);
  std::unique_ptr<Persistent> object = in.ReadObject();
  auto* restored = dynamic_cast<NetworkDevice*>(object.get());
  ASSERT_NE(restored, nullptr);
  auto* restoredHeartbeat = dynamic_cast<NetHeartbeatTest*>(restored->findTest("heartbeatTest"));
  ASSERT_NE(restoredHeartbeat, nullptr);
  EXPECT_EQ(restoredHeartbeat->timeout(), 0u);
  EXPECT_EQ(restoredHeartbeat->currentState(), "failed");
  // The restored test must point at the restored device, not the original one on the stack.
  EXPECT_EQ(restoredHeartbeat->device(), restored);
  // AtEnd shows the reader consumed exactly the bytes the writer produced.
  EXPECT_TRUE(in.AtEnd());
}

}  // namespace
}  // namespace lanprobe
