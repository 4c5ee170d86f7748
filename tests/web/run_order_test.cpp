// Runs asked for in JSON: each parameter checked as the command line checks NAME=VALUE, with
// its messages, before anything reaches the component.
#include "web/run_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/xml_object.h"
#include "device_table.h"

namespace lanprobe::web {
namespace {

using nlohmann::json;

std::vector<cli::DeviceRow> Devices() {
  return cli::ReadDevices(
      XmlObject("<idResult><device name=\"eth0\" caption=\"Adapter\"><property name=\"MAC_ADDR\" "
                "value=\"00-11-22-33-44-55\"/><test name=\"passTest\"><parameter name=\"retries\" "
                "type=\"int\" min=\"0\" max=\"5\" defaultValue=\"1\"/><parameter name=\"count\" "
                "type=\"int\" defaultValue=\"1\" min=\"1\" max=\"10\"/><parameter name=\"note\" "
                "type=\"string\" defaultValue=\"\"/></test></device></idResult>"));
}

json Order(json parameters) {
  return json{{"device", "eth0"}, {"test", "passTest"}, {"parameters", std::move(parameters)}};
}

TEST(RunOrderTest, ParametersAreRefusedWithTheCommandLinesWords) {
  struct Case {
    json parameters;
    std::string error;
  };
  const std::string range = "is out of range: please enter a value between 1 and 10";
  const Case cases[] = {
      {json::parse(R"({"count": 18446744073709551615})"), "count=18446744073709551615 " + range},
      {json::parse(R"({"count": 9223372036854775808})"), "count=9223372036854775808 " + range},
      {{{"count", -1}}, "count=-1 " + range},
      {{{"count", "-1"}}, "count=-1 " + range},
      {{{"count", 0}}, "count=0 " + range},
      {{{"note=x", "1"}},
       "'note=x' cannot be a parameter name (letters, digits, '_', '-', '.'; not starting with a "
       "digit)"},
      {{{"note", true}},
       "parameter note: the value must be a string or a whole number, not true "
       "or false"},
      {{{"note", false}},
       "parameter note: the value must be a string or a whole number, not true "
       "or false"},
      {{{"note", nullptr}},
       "parameter note: the value must be a string or a whole number, not null"},
      {{{"note", json::array({"x"})}},
       "parameter note: the value must be a string or a whole number, not a list"},
      {{{"note", json::object()}},
       "parameter note: the value must be a string or a whole number, not an object"},
      {{{"count", 2.5}},
       "parameter count: the value must be a string or a whole number, not a number with a "
       "fraction"},
      {{{"note", std::string(1025, 'x')}},
       "parameter note: the value is longer than 1024 characters"},
      {{{"note", "caf\xc3"}}, "parameter note: the value is not valid UTF-8"},
      {{{"n\xffte", "1"}}, "a parameter name is not valid UTF-8"},
      {{{"note", "a\x01"}}, "the value of note holds a control character"},
  };
  for (const Case& c : cases) {
    cli::RunRequest request;
    std::string error;
    EXPECT_FALSE(ReadRunOrder(Order(c.parameters), Devices(), true, request, error))
        << c.parameters.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(error, c.error);
  }
}

TEST(RunOrderTest, ValuesReachTheRequestAsTheOperatorWroteThem) {
  std::string accent;
  for (int i = 0; i < 1024; ++i) accent += "\xc3\xa9";  // 1024 characters in 2048 bytes
  cli::RunRequest request;
  std::string error;
  ASSERT_TRUE(
      ReadRunOrder(Order({{"count", 10}, {"note", accent}}), Devices(), true, request, error))
      << error;
  EXPECT_EQ(request.parameters,
            (std::vector<std::pair<std::string, std::string>>{{"count", "10"}, {"note", accent}}));
  // An expression is the component's to judge; a value may hold '='.
  request = {};
  ASSERT_TRUE(
      ReadRunOrder(Order({{"count", "MAX/2"}, {"note", "x=1"}}), Devices(), true, request, error))
      << error;
  EXPECT_EQ(request.parameters, (std::vector<std::pair<std::string, std::string>>{
                                    {"count", "MAX/2"}, {"note", "x=1"}}));
}

TEST(RunOrderTest, RetriesAndLoopBeyondTheSignedRangeAreRefused) {
  for (const char* body :
       {R"({"device": "eth0", "test": "passTest", "retries": 18446744073709551615})",
        R"({"device": "eth0", "test": "passTest", "loop": 18446744073709551615})",
        R"({"device": "eth0", "test": "passTest", "retries": -1})"}) {
    cli::RunRequest request;
    std::string error;
    EXPECT_FALSE(ReadRunOrder(json::parse(body), Devices(), true, request, error)) << body;
    EXPECT_NE(error.find("must be a whole number from 0 to"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace lanprobe::web
