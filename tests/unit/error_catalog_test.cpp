// Tests of the error catalog: loading, lookups with fallbacks and translation hand-over.
#include "common/error_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mda_error.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// Minimal catalog: message m1 and repair r1 are referenced by name from one error entry with code
// 123456 under device class "Network Controller" and test "Link Test". Written as
// lanprobe.err.xml, it is what LoadModuleCatalogs("lanprobe") reads from the test directory.
const char* const kExampleCatalog =
    R"(<errors><message name="m1">Link is down</message><repair name="r1">Check the cable</repair>)"
    R"(<device class="Network Controller"><test name="Link Test">)"
    R"(<error message="m1" repair="r1" code="123456"/></test></device></errors>)";

class ErrorCatalogTest : public ::testing::Test {
 protected:
  // Translator and catalog state is shared by the free functions and outlives a test, so it is
  // reset at both ends. Without this, a catalog loaded by one test would change the lookups of the
  // next.
  void SetUp() override { ResetTranslator(); }
  void TearDown() override { ResetTranslator(); }

  // Builds an error carrying only a caption and lets ApplyCatalog complete it for the given device
  // class and test. When nothing matches, the error comes back with code "000000" and no repair
  // action.
  static MdaError Applied(const std::string& caption, const std::string& deviceClass,
                          const std::string& test) {
    MdaError error(caption, "", "");
    ApplyCatalog(error, deviceClass, test);
    return error;
  }

  testing::ScopedTempDir dir_{true};
};

TEST_F(ErrorCatalogTest, ExampleCatalogCompletesTheError) {
  dir_.Write("lanprobe.err.xml", kExampleCatalog);
  // InitializeTranslator leaves the catalog empty and ready, so it must come before the load;
  // called afterwards it would clear what was loaded.
  InitializeTranslator("en", false);
  LoadModuleCatalogs("lanprobe");

  // The caption must equal the catalog message text exactly; ApplyCatalog then takes code 123456
  // and repair r1 from the entry found under this class and test.
  const MdaError error = Applied("Link is down", "Network Controller", "Link Test");
  XmlObject element;
  error.ToXml(element);
  EXPECT_EQ(element.name, "error");
  EXPECT_EQ(element.GetAttribute("caption"), "Link is down");
  // Only the presence of the time attribute is checked, since its value depends on when the error
  // was created.
  EXPECT_NE(element.FindAttribute("time"), nullptr);
  EXPECT_EQ(element.GetAttribute("errorCode"), "123456");
  // The repair text is written as a single repairAction child, not as an attribute.
  ASSERT_EQ(element.Children().size(), 1u);
  EXPECT_EQ(element.Children()[0].name, "repairAction");
  EXPECT_EQ(element.Children()[0].value, "Check the cable");
}

TEST_F(ErrorCatalogTest, NoMatchLeavesTheErrorAsRaised) {
  dir_.Write("lanprobe.err.xml", kExampleCatalog);
  InitializeTranslator("en", false);
  LoadModuleCatalogs("lanprobe");

  struct Case {
    const char* caption;
    const char* deviceClass;
    const char* test;
  };
  // The first two cases miss because this catalog has no "frontEnd" entries to fall back on, the
  // third names a text that was never registered, and the fourth shows that matching is
  // case-sensitive.
  for (const Case& c : std::vector<Case>{
           {"Link is down", "Unknown Class", "Link Test"},        // no "frontEnd" device
           {"Link is down", "Network Controller", "Other Test"},  // no "frontEnd" test
           {"Link is up", "Network Controller", "Link Test"},
           {"link is down", "Network Controller", "Link Test"},  // exact text only
       }) {
    const MdaError error = Applied(c.caption, c.deviceClass, c.test);
    EXPECT_EQ(error.Caption(), c.caption);
    EXPECT_EQ(error.ErrorCode(), "000000") << c.deviceClass << "/" << c.test;
    EXPECT_EQ(error.RepairAction(), "");
    XmlObject element;
    error.ToXml(element);
    // With no repair action, the element has no children.
    EXPECT_TRUE(element.Children().empty());
  }
}

TEST_F(ErrorCatalogTest, DeviceClassAndTestFallBackToFrontEnd) {
  dir_.Write("m.err.xml",
             R"(<e><message name="m">Failed</message>)"
             R"(<device class="frontEnd">)"
             R"(<test name="frontEnd"><error message="m" code="000001"/></test>)"
             R"(<test name="Link Test"><error message="m" code="000002"/></test></device>)"
             R"(<device class="NIC">)"
             R"(<test name="frontEnd"><error message="m" code="000003"/></test>)"
             R"(<test name="Link Test"><error message="m" code="000004"/></test></device>)"
             R"(<device class="Bare"><test name="Only"><error message="m" code="000005"/></test>)"
             R"(</device></e>)");
  InitializeTranslator("en", false);
  LoadModuleCatalogs("m");

  struct Case {
    const char* deviceClass;
    const char* test;
    const char* code;
  };
  // Worked lookups: Other/Other finds neither class nor test and uses frontEnd/frontEnd (000001).
  // Other/Link Test falls back only on the class (000002), and NIC/Other only on the test
  // (000003). Bare/Other finds the class, but it has no frontEnd test and the lookup does not go
  // on to the frontEnd class, so the code stays 000000.
  for (const Case& c : std::vector<Case>{{"Other", "Other", "000001"},
                                         {"Other", "Link Test", "000002"},
                                         {"NIC", "Other", "000003"},
                                         {"NIC", "Link Test", "000004"},
                                         {"Bare", "Only", "000005"},
                                         {"Bare", "Other", "000000"}}) {
    EXPECT_EQ(Applied("Failed", c.deviceClass, c.test).ErrorCode(), c.code)
        << c.deviceClass << "/" << c.test;
  }
}

TEST_F(ErrorCatalogTest, FirstRegistrationAndFirstDefinitionWin) {
  // m1 and m2 share one text, the second m1 and the second r1 are ignored, and the Link Test entry
  // for m2 comes before the one for m1.
  dir_.Write("a.err.xml",
             R"(<e><message name="m1">Link is down</message>)"
             R"(<message name="m2">Link is down</message>)"
             R"(<message name="m1">Cable is loose</message>)"
             R"(<message name="blank"></message>)"
             R"(<repair name="r1">Check the cable</repair><repair name="r1">Reboot</repair>)"
             R"(<device class="NIC"><test name="Link Test">)"
             R"(<error message="m2" repair="r1" code="000002"/>)"
             R"(<error message="m1" code="000001"/>)"
             R"(</test></device></e>)");
  dir_.Write("b.err.xml",
             R"(<e><message name="m3">Speed is low</message><message name="m1">Other</message>)"
             R"(<device class="NIC"><test name="Link Test">)"
             R"(<error message="m3" code="000003"/><error message="m1" code="000009"/>)"
             R"(</test><test name="Speed Test"><error message="m3" code="000004"/></test>)"
             R"(</device></e>)");
  InitializeTranslator("en", false);
  LoadModuleCatalogs("a");
  // b.err.xml tries to redefine m1 and adds a later entry for it; neither changes the lookups that
  // a.err.xml set up.
  LoadModuleCatalogs("b");

  const MdaError linkDown = Applied("Link is down", "NIC", "Link Test");
  // Several entries match "Link is down"; the first registered one, code 000002 with repair r1,
  // wins.
  EXPECT_EQ(linkDown.ErrorCode(), "000002");
  EXPECT_EQ(linkDown.RepairAction(), "Check the cable");
  // Neither the second text given for m1 nor b.err.xml's text for m1 was registered, so both find
  // nothing.
  EXPECT_EQ(Applied("Cable is loose", "NIC", "Link Test").ErrorCode(), "000000");
  EXPECT_EQ(Applied("Other", "NIC", "Link Test").ErrorCode(), "000000");
  // Tests of a device class from an earlier file are extended, not replaced.
  EXPECT_EQ(Applied("Speed is low", "NIC", "Link Test").ErrorCode(), "000003");
  EXPECT_EQ(Applied("Speed is low", "NIC", "Speed Test").ErrorCode(), "000004");
}

TEST_F(ErrorCatalogTest, UnregisteredNamesKeepEmptyReferences) {
  dir_.Write("m.err.xml", R"(<e><message name="m1">Link is down</message>)"
                          R"(<device class="NIC"><test name="Link Test">)"
                          R"(<error message="missing" code="000007"/>)"
                          R"(<error message="m1" repair="missing" code="000008"/>)"
                          R"(</test></device></e>)");
  InitializeTranslator("en", false);
  LoadModuleCatalogs("m");

  // The entry with an unregistered message keeps an empty reference, yet an empty caption still
  // finds nothing.
  EXPECT_EQ(Applied("", "NIC", "Link Test").ErrorCode(), "000000");
  EXPECT_EQ(Applied("", "NIC", "Link Test").Caption(), "");
  const MdaError error = Applied("Link is down", "NIC", "Link Test");
  // The unknown repair name does not drop the entry: it matches with its code and an empty repair
  // action.
  EXPECT_EQ(error.ErrorCode(), "000008");
  EXPECT_EQ(error.RepairAction(), "");
}

TEST_F(ErrorCatalogTest, NothingHappensUntilTheCatalogIsReady) {
  dir_.Write("lanprobe.err.xml", kExampleCatalog);
  // Loaded before InitializeCatalog, this file is ignored.
  LoadErrorCatalog("lanprobe");
  EXPECT_EQ(Applied("Link is down", "Network Controller", "Link Test").ErrorCode(), "000000");

  InitializeCatalog();
  // Initializing does not pick up the earlier load; only a load made after it counts.
  EXPECT_EQ(Applied("Link is down", "Network Controller", "Link Test").ErrorCode(), "000000");
  LoadErrorCatalog("lanprobe");
  EXPECT_EQ(Applied("Link is down", "Network Controller", "Link Test").ErrorCode(), "123456");

  InitializeTranslator("en", false);  // empties the catalog again
  EXPECT_EQ(Applied("Link is down", "Network Controller", "Link Test").ErrorCode(), "000000");
}

TEST_F(ErrorCatalogTest, MissingFileAddsNothingAndMalformedFileRaises) {
  InitializeTranslator("en", false);
  EXPECT_NO_THROW(LoadModuleCatalogs("absent"));
  // The message element is never closed and the closing tag lacks its '>'.
  dir_.Write("bad.err.xml", "<errors><message name='m1'>Link is down</errors");
  EXPECT_THROW(LoadErrorCatalog("bad"), ParseError);
}

// A language file loaded after the catalog hands the pooled English texts over
// to their translations; loading it first gives the same result.
TEST_F(ErrorCatalogTest, TranslationsReachTheCatalogInEitherLoadOrder) {
  dir_.Write("lanprobe.err.xml", kExampleCatalog);
  dir_.Write("sdl.fr.xml", R"(<t><e key="Link is down" value="Lien l'inactif"/>)"
                           R"(<e key="Check the cable" value="Verifier le cable"/></t>)");

  // Each pass re-initializes the French translator, which clears the catalog, so the two load
  // orders do not share state.
  for (const bool catalogFirst : {true, false}) {
    InitializeTranslator("fr", false);
    if (catalogFirst) {
      LoadModuleCatalogs("lanprobe");  // no lanprobe.fr.xml: texts are pooled
      LoadModuleCatalogs("sdl");
    } else {
      LoadModuleCatalogs("sdl");
      LoadModuleCatalogs("lanprobe");
    }
    const MdaError error = Applied("Link is down", "Network Controller", "Link Test");
    EXPECT_EQ(error.Caption(), "Lien l'inactif") << "catalog first: " << catalogFirst;
    EXPECT_EQ(error.RepairAction(), "Verifier le cable") << "catalog first: " << catalogFirst;
    EXPECT_EQ(error.ErrorCode(), "123456");
    XmlObject element;
    error.ToXml(element);
    // In the XML attribute, the apostrophe of the translated caption appears as a backtick, while
    // Caption() keeps it.
    EXPECT_EQ(element.GetAttribute("caption"), "Lien l`inactif");
  }
}

TEST_F(ErrorCatalogTest, HandOverReachesEveryReferenceToThePooledText) {
  // Three references point at one pooled text: message m1 and repair r1 here, and message "other"
  // in b.err.xml.
  dir_.Write(
      "a.err.xml",
      R"(<e><message name="m1">Link is down</message><repair name="r1">Link is down</repair>)"
      R"(<device class="NIC"><test name="T1"><error message="m1" repair="r1" code="1"/>)"
      R"(</test></device></e>)");
  dir_.Write("b.err.xml", R"(<e><message name="other">Link is down</message>)"
                          R"(<device class="NIC"><test name="T2"><error message="other" code="2"/>)"
                          R"(</test></device></e>)");
  dir_.Write("c.de.xml", R"(<t><e key="Link is down" value="Verbindung getrennt"/></t>)");
  InitializeTranslator("de", false);
  LoadModuleCatalogs("a");
  LoadModuleCatalogs("b");
  // The German file comes last, so its single entry must update every catalog reference already
  // holding the pooled English text.
  LoadModuleCatalogs("c");

  const MdaError first = Applied("Link is down", "NIC", "T1");
  EXPECT_EQ(first.Caption(), "Verbindung getrennt");
  EXPECT_EQ(first.RepairAction(), "Verbindung getrennt");
  EXPECT_EQ(Applied("Link is down", "NIC", "T2").Caption(), "Verbindung getrennt");
  // The pool hands out a fresh copy afterwards; the catalog no longer needs the old one.
  EXPECT_EQ(*PooledText("Link is down"), "Link is down");
}

}  // namespace
}  // namespace lanprobe
