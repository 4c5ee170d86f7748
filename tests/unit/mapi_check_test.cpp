// The vendor-library test classes: their saved form, copies, parameters and the adapters they
// refuse. Their runs through the library are covered through the exports.
#include "tc/network/management_library/mapi_check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "tc/network/management_library/mapi_check_factory.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

// The library's classes are registered as the network tests are: by their table rows.
TEST(MapiCheckTest, EveryRowNamesItsClassAndIsRestoredByThatName) {
  // Each row ties a creator, a type and a class name together, and this loop checks all three ways
  // round: the created object's dynamic type, its ClassName, the reverse lookup from type to the
  // very same row (compared by address), and the persistence factory's creator for that name.
  for (const VendorTestClass& row : VendorTestClasses()) {
    SCOPED_TRACE(row.className);
    const std::unique_ptr<Persistent> empty = row.create();
    ASSERT_NE(empty, nullptr);
    // Binding the object to a reference of a polymorphic type makes typeid report the dynamic type
    // rather than Persistent.
    const Persistent& object = *empty;
    EXPECT_EQ(typeid(object), *row.type);
    EXPECT_STREQ(empty->ClassName(), row.className);
    EXPECT_EQ(FindVendorTestClass(*row.type), &row);
    const PersistentCreator restore = PersistenceFactory::Instance().Find(row.className);
    ASSERT_NE(restore, nullptr);
    const std::unique_ptr<Persistent> restored = restore();
    const Persistent& restoredObject = *restored;
    EXPECT_EQ(typeid(restoredObject), *row.type);
  }
}

TEST(MapiCheckTest, EachClassIsSavedAndRestoredWithItsTestNumber) {
  NetworkDevice device("eth3");
  // The four class names are the ones that must survive a round trip through the object stream;
  // the row passed to MakeVendorLibraryTest holds class, test name, test number, caption and
  // description.
  for (const char* className :
       {"MAPIBaseTest", "MAPILedTest", "MAPISpeedTest", "MAPIExtLoopbackTest"}) {
    SCOPED_TRACE(className);
    std::unique_ptr<lanprobe::Test> test =
        MakeVendorLibraryTest({className, "SomeTest", 12, "Caption", "Description"}, device);
    ASSERT_NE(test, nullptr);
    EXPECT_STREQ(test->ClassName(), className);

    std::stringstream bytes;
    {
      // The inner scope ends the writer before the reader starts on the same bytes.
      optstream out(bytes);
      std::unique_ptr<lanprobe::Test> saved = std::move(test);
      out.TransferOwned(saved);
    }
    iptstream in(bytes);
    std::unique_ptr<Persistent> restored;
    in.TransferOwned(restored);
    // The cast succeeding for all four names shows each restored class is, or derives from,
    // MAPIBaseTest.
    auto* mapi = dynamic_cast<MAPIBaseTest*>(restored.get());
    ASSERT_NE(mapi, nullptr);
    EXPECT_STREQ(mapi->ClassName(), className);
    EXPECT_EQ(mapi->testNumber(), 12);
    EXPECT_EQ(mapi->name(), "SomeTest");
    EXPECT_EQ(mapi->caption(), "Caption");

    // A copy is of the same class, with the same diagnostic.
    std::unique_ptr<Persistent> copy = mapi->Clone();
    EXPECT_STREQ(copy->ClassName(), className);
    EXPECT_EQ(dynamic_cast<MAPIBaseTest&>(*copy).testNumber(), 12);
    // A successful Assign returns the object assigned to.
    EXPECT_EQ(copy->Assign(*mapi), copy.get());
  }
  // An unknown class name gives no test rather than a default one.
  EXPECT_EQ(MakeVendorLibraryTest({"NoSuchTest", "x", 0, "", ""}, device), nullptr);
  const PersistentCreator create = PersistenceFactory::Instance().Find("MAPIBaseTest");
  ASSERT_NE(create, nullptr);
  const std::unique_ptr<Persistent> created = create();
  // A test made by the factory with no row starts at test number 0.
  EXPECT_EQ(dynamic_cast<MAPIBaseTest&>(*created).testNumber(), 0);
}

TEST(MapiCheckTest, AssignAcceptsOnlyItsOwnClass) {
  MAPILedTest led;
  MAPISpeedTest speed;
  MAPIBaseTest base;
  // Assign needs the exact same class: siblings fail, and so does a base assigned from its own
  // subclass.
  EXPECT_EQ(led.Assign(speed), nullptr);
  EXPECT_EQ(base.Assign(led), nullptr);
  EXPECT_EQ(led.Assign(MAPILedTest()), &led);
}

TEST(MapiCheckTest, ParametersHaveTheirRangesAndFlagsAreSet) {
  NetworkDevice device("eth3");
  MAPILedTest led("LEDTest", &device, 9, "LED test", "");
  MAPISpeedTest speed("NicSpeedTest", &device, 13, "OEM Speed test", "");
  // The defaults and ranges pinned here are delay 5 within 0 to 60 and speed 10 within 10 to
  // 10000.
  EXPECT_EQ(led.delay().value(), 5);
  EXPECT_EQ(led.delay().min(), 0);
  EXPECT_EQ(led.delay().max(), 60);
  EXPECT_EQ(speed.speed().value(), 10);
  EXPECT_EQ(speed.speed().min(), 10);
  EXPECT_EQ(speed.speed().max(), 10000);
  EXPECT_TRUE(led.flags().interactive && led.flags().quick && led.flags().complete &&
              led.flags().singleThread);
  EXPECT_FALSE(led.flags().fieldtest || led.flags().requiresMedia || led.flags().destructive);
  EXPECT_TRUE(led.needsExclusiveDevice());
}

// An adapter whose manufacturer is Intel is refused at once with this caption and an empty detail;
// FAIL fires if DoRun returns instead of throwing.
TEST(MapiCheckTest, AdaptersOfOtherMakersAreRefusedBeforeTheLibraryIsOpened) {
  NetworkDevice device("eth0");
  device.setManufacturer("Intel");
  MAPIBaseTest test("MACRegTest", &device, 0, "MAC register test", "");
  XmlObject request;
  try {
    test.DoRun(request);
    FAIL();
  } catch (const MdaError& failure) {
    EXPECT_EQ(failure.Caption(), "This test is not supported for this device");
    EXPECT_EQ(failure.Detail(), "");
  }
}

}  // namespace
}  // namespace lanprobe
