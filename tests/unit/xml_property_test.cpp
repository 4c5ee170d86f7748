// Tests of the "property" and "TextItem" element helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/xml_object.h"
#include "common/xml_query.h"
#include "common/xml_writer.h"

namespace lanprobe {
namespace {

// Each call appends a "property" child with name, caption and value. The flags shown add logical,
// techDetail or hexData set to "1", while flag 2 adds nothing. The uint8_t 65 is written as the
// number "65".
TEST(XmlPropertyTest, AddPropertyWritesNameCaptionValueAndFlag) {
  XmlObject device;
  device.name = "device";
  AddProperty(device, "MAC_ADDR", "MAC Address", "00-11-22-33-44-55");
  AddProperty(device, "link", "Link", std::string("up"), kPropertyLogical);
  AddProperty(device, "slot", "Slot", int32_t{-3}, kPropertyTechDetail);
  AddProperty(device, "rev", "Revision", uint8_t{65}, kPropertyHexData);
  AddProperty(device, "other", "Other", "x", static_cast<PropertyFlag>(2));
  EXPECT_EQ(ToString(device),
            "<device>\n"
            "  <property name=\"MAC_ADDR\" caption=\"MAC Address\" value=\"00-11-22-33-44-55\"/>\n"
            "  <property name=\"link\" caption=\"Link\" value=\"up\" logical=\"1\"/>\n"
            "  <property name=\"slot\" caption=\"Slot\" value=\"-3\" techDetail=\"1\"/>\n"
            "  <property name=\"rev\" caption=\"Revision\" value=\"65\" hexData=\"1\"/>\n"
            "  <property name=\"other\" caption=\"Other\" value=\"x\"/>\n"
            "</device>\n");
}

TEST(XmlPropertyTest, NumbersAreWrittenInDecimal) {
  struct Case {
    void (*add)(XmlObject&);
    const char* expected;
  };
  // Captureless lambdas convert to the plain function pointer in Case. Floats use at most six
  // significant digits, so 1234567.0f is written as "1.23457e+06".
  const Case cases[] = {
      {[](XmlObject& e) { AddProperty(e, "n", "c", int32_t{-2147483647 - 1}); }, "-2147483648"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", uint8_t{0}); }, "0"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", uint8_t{255}); }, "255"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", uint32_t{4294967295u}); }, "4294967295"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", 123456789012UL); }, "123456789012"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", 18446744073709551615ULL); },
       "18446744073709551615"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", 1.5f); }, "1.5"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", 1234567.0f); }, "1.23457e+06"},
      {[](XmlObject& e) { AddProperty(e, "n", "c", 0.1f); }, "0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    XmlObject parent;
    c.add(parent);
    EXPECT_EQ(GetPropertyValue(parent, "n"), c.expected);
  }
}

TEST(XmlPropertyTest, ValuesAreCutAtTheFirstInvalidCharacter) {
  XmlObject parent;
  // The literal is split so that the hex escape \x01 stops before "cd"; otherwise the escape would
  // take in those letters. The 0x01 byte cuts the value to "ab".
  AddProperty(parent, "n", "c",
              std::string("ab\x01"
                          "cd"));
  EXPECT_EQ(parent.Children()[0].GetAttribute("value"), "ab");
}

TEST(XmlPropertyTest, GetPropertyValueTakesTheFirstNonEmptyValue) {
  // The search covers children named "property" in any case and matches the name attribute in any
  // case. The empty first value and the "other" element are passed over, so "100" is the answer.
  const XmlObject device(R"(<device>
    <property name="speed" value=""/>
    <other name="speed" value="10"/>
    <PROPERTY name="SPEED" value="100"/>
    <property name="speed" value="1000"/>
  </device>)");
  EXPECT_EQ(GetPropertyValue(device, "speed"), "100");
  EXPECT_EQ(GetPropertyValue(device, "absent"), "");
  EXPECT_EQ(GetPropertyValue(XmlObject(), "speed"), "");
}

TEST(XmlPropertyTest, MakeTextItem) {
  const XmlObject item = MakeTextItem("n", "Cap", "a \"quoted\" text");
  // Double quotes in the description are written as &quot;.
  EXPECT_EQ(ToString(item),
            "<TextItem name=\"n\" caption=\"Cap\" description=\"a &quot;quoted&quot; text\"/>\n");
}

}  // namespace
}  // namespace lanprobe
