// Tests of the error records and their XML form.
#include "common/mda_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "common/text_format.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

using ::testing::HasSubstr;

// Collects attribute names in document order, so tests can check order as well as presence.
std::vector<std::string> AttributeNames(const XmlObject& element) {
  std::vector<std::string> names;
  for (const XmlAttribute& attribute : element.Attributes()) names.push_back(attribute.name);
  return names;
}

// The translator is process-wide state, so it is reset on both sides to keep a loaded catalog from
// reaching another test.
class MdaErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTranslator(); }
  void TearDown() override { ResetTranslator(); }
};

TEST_F(MdaErrorTest, NewErrorHasDefaultCodeAndNoRepair) {
  const MdaError error("Link is down", "eth0", "seed-1");
  EXPECT_EQ(error.Caption(), "Link is down");
  EXPECT_EQ(error.Detail(), "eth0");
  EXPECT_EQ(error.Seed(), "seed-1");
  EXPECT_EQ(error.ErrorCode(), "000000");
  EXPECT_EQ(error.RepairAction(), "");
  EXPECT_STREQ(error.Kind(), "error");
}

// A warning writes only a caption attribute and puts its detail in the text, which is escaped only
// when rendered: "x<y" becomes "x&lt;y".
TEST_F(MdaErrorTest, WarningElement) {
  XmlObject element;
  MdaWarning("Slow link", "x<y").ToXml(element);
  EXPECT_EQ(element.name, "warning");
  EXPECT_EQ(AttributeNames(element), std::vector<std::string>{"caption"});
  EXPECT_EQ(element.GetAttribute("caption"), "Slow link");
  EXPECT_EQ(element.value, "x<y");
  EXPECT_THAT(ToText(MdaWarning("Slow link", "x<y")), HasSubstr(">x&lt;y<"));

  // Writing into the same element again with an empty detail leaves an empty value, so ToXml
  // overwrites rather than merges.
  MdaWarning("Slow link", "").ToXml(element);
  EXPECT_EQ(element.value, "");
}

TEST_F(MdaErrorTest, ErrorElementCarriesEveryFieldInOrder) {
  MdaError error("Link is down", "no carrier", "42");
  error.SetErrorCode("123456");
  error.SetRepairAction("Check the cable");
  XmlObject element;
  // Sampling the clock before and after lets the check pass even if a second boundary falls during
  // ToXml.
  const std::time_t before = std::time(nullptr);
  error.ToXml(element);
  const std::time_t after = std::time(nullptr);

  EXPECT_EQ(element.name, "error");
  EXPECT_EQ(AttributeNames(element),
            (std::vector<std::string>{"caption", "time", "errorCode", "Seed"}));
  EXPECT_EQ(element.GetAttribute("caption"), "Link is down");
  const std::string time = element.GetAttribute("time");
  EXPECT_TRUE(time == CtimeText(before) || time == CtimeText(after)) << time;
  // The time uses the ctime layout without its newline: weekday, month, a day padded with a space,
  // clock time, four-digit year.
  EXPECT_THAT(time, ::testing::MatchesRegex(
                        "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
                        "[0-9]{4}"));
  EXPECT_EQ(element.GetAttribute("errorCode"), "123456");
  EXPECT_EQ(element.GetAttribute("Seed"), "42");
  EXPECT_EQ(element.value, "no carrier");
  ASSERT_EQ(element.Children().size(), 1u);
  EXPECT_EQ(element.Children()[0].name, "repairAction");
  EXPECT_EQ(element.Children()[0].value, "Check the cable");
}

TEST_F(MdaErrorTest, EmptyFieldsAreLeftOut) {
  // With detail, seed and error code all empty, none is written, not even the default code
  // "000000"; the stale name, attribute and child must also be gone.
  MdaError error("Link is down", "", "");
  error.SetErrorCode("");
  XmlObject element;
  element.name = "old";
  element.SetAttribute("stale", "1");
  element.AddChild(XmlObject());
  error.ToXml(element);  // the element is replaced, not added to
  EXPECT_EQ(AttributeNames(element), (std::vector<std::string>{"caption", "time"}));
  EXPECT_EQ(element.value, "");
  EXPECT_TRUE(element.Children().empty());
}

// A FrontendError has an empty seed, so its element has no Seed attribute, while the default error
// code is still written.
TEST_F(MdaErrorTest, FrontendErrorIsAnErrorWithoutSeed) {
  const FrontendError error("Device not found", "eth9");
  EXPECT_EQ(error.Seed(), "");
  EXPECT_EQ(error.ErrorCode(), "000000");
  EXPECT_STREQ(error.Kind(), "error");
  XmlObject element;
  error.ToXml(element);
  EXPECT_EQ(element.name, "error");
  EXPECT_EQ(AttributeNames(element), (std::vector<std::string>{"caption", "time", "errorCode"}));
}

TEST_F(MdaErrorTest, RaisedAndCaughtByValueKeepingEveryField) {
  MdaError raised("Link is down", "detail", "seed");
  raised.SetErrorCode("654321");
  raised.SetRepairAction("Replace the adapter");
  try {
    throw raised;
  } catch (const MdaError& thrown) {
    const MdaError caught = thrown;  // copies keep every field
    EXPECT_EQ(caught.Caption(), "Link is down");
    EXPECT_EQ(caught.Detail(), "detail");
    EXPECT_EQ(caught.Seed(), "seed");
    EXPECT_EQ(caught.ErrorCode(), "654321");
    EXPECT_EQ(caught.RepairAction(), "Replace the adapter");
  }

  try {
    throw FrontendError("Device not found", "");
  } catch (const MdaWarning& caught) {
    XmlObject element;
    caught.ToXml(element);  // still written as an error through the base
    EXPECT_EQ(element.name, "error");
  }

  // A handler that knows only std::exception still names the fault by its caption.
  try {
    throw FrontendError("Device not found", "eth9");
  } catch (const std::exception& caught) {
    // what() gives the caption.
    EXPECT_STREQ(caught.what(), "Device not found");
  }
}

// With no catalog loaded the caption is written unchanged.
TEST_F(MdaErrorTest, CaptionIsTranslatedWhenWritten) {
  const MdaError error("Don't unplug", "", "");
  XmlObject element;
  error.ToXml(element);
  EXPECT_EQ(element.GetAttribute("caption"), "Don't unplug");

  // The directory is entered, so the catalog file "m.fr.xml" written here is the one
  // LoadModuleCatalogs("m") reads for language "fr".
  testing::ScopedTempDir dir(true);
  dir.Write("m.fr.xml", R"(<t><e key="Link is down" value="Lien coupe"/></t>)");
  InitializeTranslator("fr", false);
  LoadModuleCatalogs("m");
  error.ToXml(element);
  // Once the translator is set up, a caption with no catalog entry still has its apostrophe
  // written as a backtick, while a caption with an entry is replaced by that entry's value.
  EXPECT_EQ(element.GetAttribute("caption"), "Don`t unplug");
  MdaError("Link is down", "", "").ToXml(element);
  EXPECT_EQ(element.GetAttribute("caption"), "Lien coupe");
}

}  // namespace
}  // namespace lanprobe
