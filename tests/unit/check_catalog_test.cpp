// Tests of Test's catalog element, copies and saving.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/xml_object.h"
#include "framework/check.h"
#include "framework/device.h"
#include "framework/parameter.h"

namespace lanprobe {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Checks how a Test describes itself in its catalog element, how copies treat the parameters a
// test declares, and how a saved device brings back its test. Each case builds a CatalogTest,
// sometimes owned by a CatalogDevice, turns its catalogEntry() into an XmlObject and compares
// ordered attribute lists, so attribute order is part of what is asserted. AttributesOf flattens
// an element's attributes into name/value pairs in document order, so a whole list compares in one
// EXPECT_EQ. The two registrars at namespace scope exist before any test body runs, and the last
// test reads the device back from a stream.
Attributes AttributesOf(const XmlObject& element) {
  Attributes attributes;
  for (const XmlAttribute& attribute : element.Attributes()) {
    attributes.emplace_back(attribute.name, attribute.value);
  }
  return attributes;
}

// Smallest concrete Device. describeDetails writes nothing, and Clone returns a copy made by the
// copy constructor.
class CatalogDevice : public Device {
 public:
  using Device::Device;
  void describeDetails(XmlObject&, bool) override {}
  const char* ClassName() const override { return "CatalogDevice"; }
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<CatalogDevice>(*this);
  }
};

// A test with one parameter of its own (declared only when asked to).
class CatalogTest : public Test {
 public:
  CatalogTest() = default;
  // withParameter decides whether declareParameters adds host_. Without it the catalog lists only
  // the retries parameter, which comes from Test itself because this class never declares it.
  CatalogTest(std::string name, Device* device, bool withParameter = false)
      : Test(std::move(name), device), withParameter_(withParameter) {}

  using Test::setDisableUITime;
  using Test::setUnavailable;

  bool DoRun(XmlObject&) override { return true; }
  // Adds the address of this object's own host_. A copy therefore has to declare again to point at
  // its own member, which CopyDeclaresItsOwnParameters checks.
  void declareParameters() override {
    if (withParameter_) parameters().add(&host_);
  }
  const char* ClassName() const override { return "CatalogTest"; }
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<CatalogTest>(*this);
  }
  // Returns nullptr and leaves this unchanged when other is not a CatalogTest. Otherwise it copies
  // through operator=, which leaves the parameter list empty, as the assignment case in
  // CopyDeclaresItsOwnParameters shows.
  Persistent* Assign(const Persistent& other) override {
    const auto* test = dynamic_cast<const CatalogTest*>(&other);
    if (test == nullptr) return nullptr;
    *this = *test;
    return this;
  }

  // Public so tests can compare list entries with &copy.host_. The fourth argument, "localhost",
  // appears as the parameter's defaultValue in the catalog entry.
  StringParameter host_{"host", "Host", "Host to reach", "localhost"};

 private:
  // Copied along with the rest, so a copy of a test built with true also declares host_ when
  // asked.
  bool withParameter_ = false;
};

// Both registrars live for the whole program, so both classes stay registered while
// SavedTestComesBackWithItsFieldsAndDevice reads the device back.
const PersistentRegistrar<CatalogDevice> kDeviceRegistrar;
const PersistentRegistrar<CatalogTest> kTestRegistrar;

// The eleven flags, each "0", in the order catalogEntry writes them. This order is not the order
// the flags are declared in, as requiresWindow in the next test shows.
const Attributes kAllFlagsOff{
    {"interactive", "0"}, {"requiresMedia", "0"}, {"requiresEquipment", "0"},
    {"quick", "0"},       {"complete", "0"},      {"requiresWindow", "0"},
    {"localOnly", "0"},   {"singleThread", "0"},  {"destructive", "0"},
    {"romTest", "0"},     {"fieldtest", "0"},
};

// The entry's attributes are name, caption and description, then the eleven flags, 3 + 11 = 14 in
// all when no optional attribute is set. Its only child is retries: an int from 0 to 5 with a
// default of 1.
TEST(CheckCatalogTest, PlainTestHasElevenZeroFlagsAndOnlyTheRetriesParameter) {
  CatalogTest test("linkTest", nullptr);
  test.setCaption("Link Test");
  test.setDescription("Checks the link");
  const XmlObject entry(test.catalogEntry());

  EXPECT_EQ(entry.name, "test");
  Attributes expected{
      {"name", "linkTest"}, {"caption", "Link Test"}, {"description", "Checks the link"}};
  expected.insert(expected.end(), kAllFlagsOff.begin(), kAllFlagsOff.end());
  EXPECT_EQ(AttributesOf(entry), expected);

  ASSERT_EQ(entry.Children().size(), 1u);
  EXPECT_EQ(entry.Children()[0].name, "parameter");
  EXPECT_EQ(AttributesOf(entry.Children()[0]),
            (Attributes{{"name", "retries"},
                        {"caption", "Retries"},
                        {"description", "Number of retries if test fails"},
                        {"type", "int"},
                        {"min", "0"},
                        {"max", "5"},
                        {"defaultValue", "1"}}));
}

// Setting romTest removes the retries parameter, so the entry has no children. The flag slice
// starts at index 3, because name, caption and description are written even when caption and
// description were never set.
TEST(CheckCatalogTest, FlagsAreWrittenInCatalogOrderAndRomTestDropsRetries) {
  CatalogTest test("romCheck", nullptr);
  test.flags().requiresWindow = true;  // declared before quick, written after complete
  test.flags().fieldtest = true;
  test.flags().romTest = true;
  const XmlObject entry(test.catalogEntry());

  const Attributes all = AttributesOf(entry);
  const Attributes flags(all.begin() + 3, all.end());
  Attributes expected = kAllFlagsOff;
  for (auto& [name, value] : expected) {
    // assign(1, '1') makes the value the one-character string "1".
    if (name == "requiresWindow" || name == "fieldtest" || name == "romTest") value.assign(1, '1');
  }
  EXPECT_EQ(flags, expected);
  EXPECT_TRUE(entry.Children().empty());
}

// runMeNow, disableUITime and unavailable follow the 14 fixed attributes in that order.
// disableUITime is written only when positive (0 and -5 both give nothing), and unavailable only
// when it is non-empty.
TEST(CheckCatalogTest, OptionalAttributesAppearOnlyWhenSet) {
  struct Case {
    bool runMeNow;
    int disableUITime;
    std::string unavailable;
    Attributes extra;  // what follows the eleven flags
  };
  const std::vector<Case> cases{
      {false, 0, "", {}},
      {false, -5, "", {}},
      {true, 0, "", {{"runMeNow", "1"}}},
      {false, 30, "", {{"disableUITime", "30"}}},
      {true, 7, "No link", {{"runMeNow", "1"}, {"disableUITime", "7"}, {"unavailable", "No link"}}},
  };
  for (const Case& c : cases) {
    CatalogTest test("t", nullptr);
    test.flags().runMeNow = c.runMeNow;
    test.setDisableUITime(c.disableUITime);
    test.setUnavailable(c.unavailable);
    const Attributes attributes = AttributesOf(XmlObject(test.catalogEntry()));
    // 14 is name, caption and description plus the eleven flags. Only the optional attributes come
    // after them.
    ASSERT_EQ(attributes.size(), 14u + c.extra.size());
    EXPECT_EQ(Attributes(attributes.begin() + 14, attributes.end()), c.extra)
        << "runMeNow " << c.runMeNow << " disableUITime " << c.disableUITime;
  }
}

// declareParameters must run before catalogEntry for host to be listed. Own parameters come after
// retries in declaration order.
TEST(CheckCatalogTest, OwnParametersFollowTheRetriesParameter) {
  CatalogTest test("pingTest", nullptr, true);
  test.declareParameters();
  const XmlObject entry(test.catalogEntry());
  ASSERT_EQ(entry.Children().size(), 2u);
  EXPECT_EQ(entry.Children()[0].GetAttribute("name"), "retries");
  EXPECT_EQ(entry.Children()[1].GetAttribute("name"), "host");
  EXPECT_EQ(entry.Children()[1].GetAttribute("defaultValue"), "localhost");
}

TEST(CheckCatalogTest, CopyDeclaresItsOwnParameters) {
  CatalogTest original("pingTest", nullptr, true);
  original.declareParameters();
  original.setCaption("Ping");
  original.flags().quick = true;

  // The copy constructor copies the caption and flags but not the parameter list, because that
  // list holds pointers into the source. The copy starts empty, and a second declareParameters
  // adds no duplicate.
  CatalogTest copy(original);
  EXPECT_EQ(copy.caption(), "Ping");
  EXPECT_TRUE(copy.flags().quick);
  EXPECT_TRUE(copy.parameters().parameters().empty());
  copy.declareParameters();
  copy.declareParameters();  // declaring again adds nothing
  EXPECT_EQ(copy.parameters().parameters(), std::vector<Parameter*>{&copy.host_});

  // Clone goes through the copy constructor, so the clone's list also ends up pointing only at its
  // own host_.
  std::unique_ptr<Persistent> clone = original.Clone();
  auto& cloned = dynamic_cast<CatalogTest&>(*clone);
  cloned.declareParameters();
  EXPECT_EQ(cloned.parameters().parameters(), std::vector<Parameter*>{&cloned.host_});

  // assigned had declared its own host_. Assignment replaces that list with the empty one, along
  // with the name.
  CatalogTest assigned("other", nullptr, true);
  assigned.declareParameters();
  assigned = original;
  EXPECT_EQ(assigned.name(), "pingTest");
  EXPECT_TRUE(assigned.parameters().parameters().empty());
}

// Writes the device with optstream and reads it back with iptstream. The test comes back attached
// to the restored device, with both its catalog fields and its state from the run.
TEST(CheckCatalogTest, SavedTestComesBackWithItsFieldsAndDevice) {
  CatalogDevice device("eth0");
  auto owned = std::make_unique<CatalogTest>("linkTest", &device);
  owned->setCaption("Link Test");
  owned->setDescription("Checks the link");
  owned->flags().interactive = true;
  owned->flags().romTest = true;
  owned->setDisableUITime(12);
  owned->setUnavailable("No cable");
  // addTest takes ownership and returns the pointer the device now holds. The test's device() is
  // then the device it was added to.
  lanprobe::Test* original = device.addTest(std::move(owned));
  XmlObject request("<runTest test='linkTest' loop='7' recordNum='9'/>");
  // loop 7 and recordNum 9 come from the request. currentTry stays 1 because Pass succeeds on the
  // first try.
  original->run(request);

  std::stringstream bytes;
  {
    // Scoping out makes it finish writing before in starts reading from the same stringstream.
    optstream out(bytes);
    out.WriteObject(&device);
  }
  iptstream in(bytes);
  std::unique_ptr<Persistent> object = in.ReadObject();
  auto* restored = dynamic_cast<CatalogDevice*>(object.get());
  ASSERT_NE(restored, nullptr);
  lanprobe::Test* test = restored->findTest("linkTest");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->device(), restored);
  EXPECT_EQ(test->caption(), "Link Test");
  EXPECT_EQ(test->description(), "Checks the link");
  EXPECT_TRUE(test->flags().interactive);
  EXPECT_TRUE(test->flags().romTest);
  EXPECT_FALSE(test->flags().quick);
  EXPECT_EQ(test->disableUITime(), 12);
  EXPECT_EQ(test->unavailable(), "No cable");
  EXPECT_EQ(test->currentState(), "passed");
  EXPECT_EQ(test->loop(), 7);
  EXPECT_EQ(test->recordNum(), 9);
  EXPECT_EQ(test->percentComplete(), 100);
  EXPECT_EQ(test->currentTry(), 1);
  // AtEnd shows that reading the device consumed exactly the bytes the writer produced.
  EXPECT_TRUE(in.AtEnd());
}

}  // namespace
}  // namespace lanprobe
