// Tests of the table of network tests: the names it gives each class, the tests it builds,
// and the copy rule that every network test shares.
#include "tc/network/checks/check_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>

#include "common/persistence_factory.h"
#include "common/xml_object.h"
#include "tc/network/checks/heartbeat_check.h"
#include "tc/network/checks/link_check.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

TEST(CheckTableTest, EveryRowNamesItsClassAndBuildsItsTest) {
  NetworkDevice device("eth0");
  for (const NetworkTestClass& row : NetworkTestClasses()) {
    SCOPED_TRACE(row.className);
    const std::unique_ptr<Persistent> empty = row.create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(typeid(*empty), *row.type);
    EXPECT_STREQ(empty->ClassName(), row.className);
    EXPECT_EQ(FindNetworkTestClass(*row.type), &row);
    // Saved components are restored through the factory under the same name.
    const PersistentCreator restore = PersistenceFactory::Instance().Find(row.className);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(typeid(*restore()), *row.type);

    const std::unique_ptr<lanprobe::Test> test = MakeGenericNetworkTest(row.className, device);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(typeid(*test), *row.type);
    EXPECT_EQ(test->name(), row.testName);
    EXPECT_EQ(test->device(), &device);
    EXPECT_TRUE(test->needsExclusiveDevice());
  }
}

// The stem column is what ties a class and its test to a file; a renamed file must take it along.
TEST(CheckTableTest, EveryRowsStemNamesItsSourceFiles) {
  const std::filesystem::path checks = LANPROBE_FIXTURES_DIR "/../../src/tc/network/checks";
  for (const NetworkTestClass& row : NetworkTestClasses()) {
    SCOPED_TRACE(row.className);
    const std::string stem = row.fileStem;
    EXPECT_TRUE(std::filesystem::is_regular_file(checks / (stem + ".cpp")));
    EXPECT_TRUE(std::filesystem::is_regular_file(checks / (stem + ".h")));
  }
}

TEST(CheckTableTest, UnknownNamesBuildNothing) {
  NetworkDevice device("eth0");
  for (const char* name : {"", "MAPIBaseTest", "netlinktest", "NetLinkTest "}) {
    EXPECT_EQ(MakeGenericNetworkTest(name, device), nullptr) << name;
    EXPECT_EQ(FindNetworkTestClass(std::string(name)), nullptr) << name;
  }
  EXPECT_EQ(FindNetworkTestClass(typeid(XmlObject)), nullptr);
}

// A class derived from a network test is a class of its own to the saved form.
class SlowLinkTest : public NetLinkTest {};
class LongHeartbeatTest : public NetHeartbeatTest {};

TEST(CheckTableTest, AssignTakesOnlyTheExactClass) {
  NetworkDevice device("eth0");
  NetLinkTest link(device);
  NetLinkTest target;
  EXPECT_EQ(target.Assign(link), &target);
  EXPECT_EQ(target.name(), "linkTest");
  EXPECT_EQ(target.device(), &device);

  EXPECT_EQ(target.Assign(SlowLinkTest()), nullptr);
  NetHeartbeatTest heartbeat;
  EXPECT_EQ(heartbeat.Assign(LongHeartbeatTest()), nullptr);
  EXPECT_EQ(heartbeat.Assign(link), nullptr);
}

}  // namespace
}  // namespace lanprobe
