// The typed values of lanprobe's JSON: property types by meaning, run times read back,
// and what an odd value leaves out.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "elapsed_time.h"
#include "json_output.h"
#include "property_values.h"

namespace lanprobe::cli {
namespace {

using Json = nlohmann::ordered_json;

// Millisecond forms need a space before "ms". Clock forms take colons or dots, but not a mix, and
// need all three fields, with minutes below 60 and nothing after them. For example, "01:02:03" is
// 3600 + 120 + 3 = 3723 seconds.
TEST(CliJsonValues, ElapsedSecondsFromEveryWrittenForm) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"< 1 ms", 0.0},           {"7 ms", 0.007},
      {"999 ms", 0.999},         {" 0:00:01", 1.0},
      {"01:02:03", 3723.0},      {"1.02.03", 3723.0},
      {"12:00:00", 43200},       {"", std::nullopt},
      {"ms", std::nullopt},      {"7ms", std::nullopt},
      {"1:60:00", std::nullopt}, {"1:02", std::nullopt},
      {"1:02.03", std::nullopt}, {"1:02:03x", std::nullopt},
  };
  for (const auto& c : cases) {
    // Unreadable text must give nullopt, not zero.
    EXPECT_EQ(ElapsedSeconds(c.text), c.seconds) << '"' << c.text << '"';
  }
}

// Each name decides a kind, and the value text must fit that kind or give nullopt. For example,
// "03x" is not a whole integer, and "Aktiv" is neither of the two link words.
TEST(CliJsonValues, PropertyTypesByMeaning) {
  const struct {
    const char* name;
    const char* value;
    std::optional<Json> json;
  } cases[] = {
      {"Bus", "3", Json(3)},
      {"rx_bytes", "18446744073709551615", Json(18446744073709551615ull)},
      {"Bus", "03x", std::nullopt},
      {"Bus", "", std::nullopt},
      {"linkStatus", "Active", Json(true)},
      {"linkStatus", "Inactive", Json(false)},
      {"linkStatus", "Aktiv", std::nullopt},
      {"NegotiatedLinkSpeed", "2.5Gbits", Json(2.5)},
      {"NegotiatedLinkSpeed", " ", std::nullopt},
      {"NegotiatedLinkWidth", "x16", Json(16)},
      {"NegotiatedLinkWidth", "x", std::nullopt},
      // IDs, addresses and revisions stay text even when they look like numbers.
      {"VenID", "8086", Json("8086")},
      {"SubDevID", "0001", Json("0001")},
      {"FWRev", "5.2", Json("5.2")},
      {"MAC_ADDR", "00-10-18-AB-CD-EF", Json("00-10-18-AB-CD-EF")},
  };
  for (const auto& c : cases) {
    // The property's name is mapped to a kind first; the value is then read by that kind alone.
    EXPECT_EQ(ReadPropertyValue(KindOfProperty(c.name), c.value), c.json)
        << c.name << "=" << c.value;
  }
  // With the second argument set, a name with no known kind still reads as a boolean.
  EXPECT_EQ(KindOfProperty("anything", true), PropertyKind::kBoolean);
}

// Builds a whole document from XML in which several values are unreadable. Each unreadable value
// drops only its own key, and the rest of the device and its test survive.
TEST(CliJsonValues, AnOddValueLeavesOutOnlyItsProperty) {
  const Json document = DevicesDocument(
      "id",
      XmlObject(R"(<idResult><device name="eth0" caption="c" diagnosable="x">)"
                R"(<property name="Bus" value="zz"/><property name="Dev" value="5"/>)"
                R"(<property name="Dev" value="6"/><property name="wired" value="1" logical="1"/>)"
                R"(<property name="interface" value="eno1"/>)"
                R"(<test name="t" quick="1" romTest="?"><parameter name="p" type="int")"
                R"( defaultValue="MAX/2" min="0" max="9"/><parameter name="s" type="string")"
                R"( defaultValue="a"/></test></device></idResult>)"));
  const Json& device = document["devices"][0];
  EXPECT_EQ(device["interface"], "eno1");
  // "x" is not a readable boolean, so the key is left out rather than set to null.
  EXPECT_FALSE(device.contains("diagnosable"));
  // "Bus" is gone because "zz" is not a number. Of the two "Dev" entries only the first, 5, is
  // kept. "wired" with logical="1" reads as true, and "interface" stays among the properties as
  // well as in its own field.
  EXPECT_EQ(device["properties"], Json::parse(R"({"Dev":5,"wired":true,"interface":"eno1"})"));
  const Json& test = device["tests"][0];
  EXPECT_EQ(test["quick"], true);
  EXPECT_FALSE(test.contains("romTest"));
  // The default "MAX/2" is not an int, so "default" is left out, while caption and description
  // that were never given become empty strings.
  EXPECT_EQ(test["parameters"][0], Json::parse(R"({"name":"p","caption":"","description":"",)"
                                               R"("type":"int","min":0,"max":9})"));
  EXPECT_EQ(test["parameters"][1]["default"], "a");
  EXPECT_TRUE(document["error"].is_null());

  // An error reply in place of a device list gives an empty device array. Its error object has the
  // code as text, the element's text as the detail, and an empty repairAction.
  const Json refused =
      DevicesDocument("catalog", XmlObject(R"(<error caption="Busy" errorCode="12">now</error>)"));
  EXPECT_EQ(refused["devices"], Json::array());
  EXPECT_EQ(refused["error"], Json::parse(R"({"caption":"Busy","detail":"now","code":"12",)"
                                          R"("repairAction":""})"));
}

}  // namespace
}  // namespace lanprobe::cli
