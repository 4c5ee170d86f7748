// The runTest and cancelTest documents built from the command line.
#include "run_request.h"

#include <gtest/gtest.h>

#include "common/xml_object.h"

namespace lanprobe::cli {
namespace {

// Accepted names show that a leading underscore, a later hyphen or dot, a colon, digits after
// letters and UTF-8 letters are all allowed. Rejected names show that an empty name, a leading
// digit, hyphen or dot, and any space, =, quote, <, & or / are refused.
TEST(CliRunRequest, XmlNames) {
  for (const char* good :
       {"Speed", "timeout", "_x", "a-b.c", "ns:name", "remoteIP2", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_TRUE(IsXmlName(good)) << good;
  }
  for (const char* bad : {"", "1x", "-x", ".x", "a b", "a=b", "a\"", "a<b", "a&b", "a/b"}) {
    EXPECT_FALSE(IsXmlName(bad)) << bad;
  }
}

// The text splits at the first '=', so any later '=' stays in the value. An empty value is
// accepted.
TEST(CliRunRequest, ParametersFromNameEqualsValue) {
  std::pair<std::string, std::string> parameter;
  std::string error;
  ASSERT_TRUE(ParseParameter("remoteIP=10.0.0.1", parameter, error));
  EXPECT_EQ(parameter, (std::pair<std::string, std::string>{"remoteIP", "10.0.0.1"}));
  ASSERT_TRUE(ParseParameter("note=a=b", parameter, error));
  EXPECT_EQ(parameter.second, "a=b");
  ASSERT_TRUE(ParseParameter("empty=", parameter, error));
  EXPECT_EQ(parameter.second, "");
  // Refused are text with no '=', an empty or invalid name before the '=', the names TEST and
  // recordnum, and a control character in the value.
  for (const char* bad : {"novalue", "=x", "9=x", "TEST=x", "recordnum=1", "x=a\x01"}) {
    EXPECT_FALSE(ParseParameter(bad, parameter, error)) << bad;
  }
}

// The built request is parsed back, so quotes, angle brackets, ampersands, apostrophes, newlines,
// tabs and carriage returns must all come out unchanged.
TEST(CliRunRequest, ValuesSurviveTheTripThroughXml) {
  RunRequest request;
  request.device = "eth0";
  request.test = "pingTest";
  // Zero retries is still written, as retries="0".
  request.retries = 0;
  request.loop = 3;
  // Setting ledIdentify comes out as superLedTest="1".
  request.ledIdentify = true;
  request.parameters = {{"remoteIP", "a\"b<c>&d'e"}, {"lines", "one\ntwo\tthree\r"}};
  std::string error;
  EXPECT_TRUE(CheckParameters(request, error));
  const XmlObject parsed(BuildRunTestRequest(request));
  EXPECT_EQ(parsed.name, "runTest");
  EXPECT_EQ(parsed.GetAttribute("device"), "eth0");
  EXPECT_EQ(parsed.GetAttribute("test"), "pingTest");
  EXPECT_EQ(parsed.GetAttribute("component"), "liblanprobe.so");
  EXPECT_EQ(parsed.GetAttribute("retries"), "0");
  EXPECT_EQ(parsed.GetAttribute("loop"), "3");
  EXPECT_EQ(parsed.GetAttribute("superLedTest"), "1");
  EXPECT_EQ(parsed.GetAttribute("remoteIP"), "a\"b<c>&d'e");
  EXPECT_EQ(parsed.GetAttribute("lines"), "one\ntwo\tthree\r");
  // The exact text the component has always been sent for these characters.
  EXPECT_NE(BuildRunTestRequest(request).find(
                R"( remoteIP="a&quot;b&lt;c&gt;&amp;d'e" lines="one&#10;two&#09;three&#13;"/>)"),
            std::string::npos);

  RunRequest plain;
  plain.device = "eth1";
  plain.test = "linkTest";
  // With nothing optional set, only device, test and the fixed component attribute are written, in
  // that order.
  EXPECT_EQ(BuildRunTestRequest(plain),
            R"(<runTest device="eth1" test="linkTest" component="liblanprobe.so"/>)");
  // Two names that differ only in case make the whole set fail the check.
  plain.parameters = {{"Speed", "1"}, {"speed", "2"}};
  EXPECT_FALSE(CheckParameters(plain, error));
}

TEST(CliRunRequest, CancelNamesDeviceAndTest) {
  // The device text contains angle brackets, so the cancel request must escape them too.
  const XmlObject parsed(BuildCancelTestRequest("eth<1>", "linkTest"));
  EXPECT_EQ(parsed.name, "cancelTest");
  EXPECT_EQ(parsed.GetAttribute("device"), "eth<1>");
  EXPECT_EQ(parsed.GetAttribute("test"), "linkTest");
}

}  // namespace
}  // namespace lanprobe::cli
