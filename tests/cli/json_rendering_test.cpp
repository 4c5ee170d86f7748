// The generic JSON form of a reply.
#include "json_rendering.h"

#include <gtest/gtest.h>

namespace lanprobe::cli {
namespace {

// Checks the node shape: a name, attributes in document order, children, and text with entities
// decoded. A leaf still carries an empty attributes object and an empty children array.
TEST(CliJsonRendering, ElementsAttributesTextAndChildren) {
  const nlohmann::ordered_json json = XmlToJson(
      XmlObject(R"(<testResult device="eth0" test="t" currentState="failed">)"
                R"(<output>line &amp; more</output><error caption="Bad &lt;x&gt;" errorCode="1">)"
                R"(detail<repairAction>Fix it</repairAction></error></testResult>)"));
  EXPECT_EQ(json["name"], "testResult");
  std::vector<std::string> keys;
  // Iterating an ordered_json keeps insertion order, so this checks that the source's attribute
  // order survives.
  for (const auto& [key, value] : json["attributes"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"device", "test", "currentState"}));
  ASSERT_EQ(json["children"].size(), 2u);
  EXPECT_EQ(json["children"][0]["text"], "line & more");
  const auto& error = json["children"][1];
  EXPECT_EQ(error["attributes"]["caption"], "Bad <x>");
  EXPECT_EQ(error["children"][0]["name"], "repairAction");
  EXPECT_EQ(error["children"][0]["text"], "Fix it");
  EXPECT_EQ(error["children"][0]["attributes"], nlohmann::ordered_json::object());
  EXPECT_EQ(error["children"][0]["children"], nlohmann::ordered_json::array());
}

TEST(CliJsonRendering, Replies) {
  // An empty or whitespace-only reply renders as JSON null with a newline. Malformed XML throws
  // ParseError instead.
  EXPECT_EQ(ReplyToJson(""), "null\n");
  EXPECT_EQ(ReplyToJson(" \n"), "null\n");
  EXPECT_THROW(ReplyToJson("<unclosed"), ParseError);
  const auto json = nlohmann::json::parse(ReplyToJson("<diagVersion>8.7</diagVersion>\n"));
  EXPECT_EQ(json["text"], "8.7");
  // A byte that is no UTF-8 still gives printable JSON.
  nlohmann::json parsed;
  // Only checks that the output parses as JSON, not what stands in place of the byte.
  EXPECT_NO_THROW(parsed = nlohmann::json::parse(ReplyToJson("<a b=\"\xff\"/>")));
}

}  // namespace
}  // namespace lanprobe::cli
