// A run's parameters and skipped tests checked against the catalog entries.
#include "parameter_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog_help.h"
#include "run_request.h"

namespace lanprobe::cli {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// A min and max left empty give no range, as the expected message for host shows.
ParameterEntry MakeParameter(std::string name, std::string type, std::string defaultValue,
                             std::string min = {}, std::string max = {}) {
  ParameterEntry parameter;
  parameter.name = std::move(name);
  parameter.type = std::move(type);
  parameter.defaultValue = std::move(defaultValue);
  parameter.min = std::move(min);
  parameter.max = std::move(max);
  return parameter;
}

TestEntry MakeTest(std::string name, std::string caption, std::vector<ParameterEntry> parameters) {
  TestEntry test;
  test.name = std::move(name);
  test.caption = std::move(caption);
  test.parameters = std::move(parameters);
  return test;
}

// The entry most cases check against. retries belongs to it but is offered as --retries rather
// than as a parameter, and floor has min equal to max.
TestEntry SpeedTest() {
  return MakeTest(
      "speedTest", "Generic Speed Test",
      {MakeParameter("retries", "int", "1", "0", "5"),
       MakeParameter("Speed", "int", "10", "10", "10000"),
       MakeParameter("floor", "int", "3", "3", "3"), MakeParameter("host", "string", "a")});
}

TEST(CliParameterCheck, NamesAndPlainDecimalValues) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> parameters;
    const char* error;  ///< empty: accepted
  };
  // Only plain decimal values are range-checked. Anything else goes to the component unjudged, and
  // an empty value means the default.
  const Case cases[] = {
      {{}, ""},
      {{{"Speed", "10"}, {"host", "x"}}, ""},
      {{{"Speed", "10000"}}, ""},
      {{{"Speed", ""}}, ""},  // the default
      // Expressions are the component's to evaluate and judge.
      {{{"Speed", "MAX/2"}}, ""},
      {{{"Speed", "1K"}}, ""},
      {{{"Speed", "0x10"}}, ""},
      {{{"Speed", "-"}}, ""},
      {{{"host", "99999"}}, ""},
      // With min equal to max only the lower bound holds.
      {{{"floor", "500"}}, ""},
      {{{"floor", "2"}}, "floor=2 is out of range: please enter at least 3"},
      {{{"Speed", "9"}}, "Speed=9 is out of range: please enter a value between 10 and 10000"},
      {{{"Speed", "10001"}}, "between 10 and 10000"},
      // The component reads "-5" as 5: a negative value is judged by its own value.
      {{{"Speed", "-5"}}, "Speed=-5 is out of range: please enter a value between 10 and 10000"},
      {{{"floor", "-4"}}, "floor=-4 is out of range: please enter at least 3"},
      {{{"Speed", "18446744073709551615"}}, "out of range"},
      {{{"Speed", "99999999999999999999999"}}, "out of range"},
      {{{"floor", "4294967296"}}, "out of range"},
      {{{"speed", "100"}}, "speedTest has no parameter speed (names are case-sensitive: Speed)"},
      {{{"host", "a"}, {"port", "1"}},
       "speedTest has no parameter port; it takes Speed (int 10-10000, default 10), floor (int "
       "3-3, default 3), host (string, default a), --retries"},
      {{{"retries", "1"}}, "has no parameter retries"},
  };
  // A case is accepted only when its expected error is empty. On refusal only a substring must
  // match, so short expectations stand for longer messages.
  for (const Case& c : cases) {
    std::string error;
    const bool accepted = CheckParametersAgainstTest(SpeedTest(), c.parameters, error);
    EXPECT_EQ(accepted, *c.error == '\0') << c.error;
    if (!accepted) {
      EXPECT_THAT(error, HasSubstr(c.error));
    }
  }
}

TEST(CliParameterCheck, NamedParametersAreCheckedAsTheCommandLineChecksNameEqualsValue) {
  std::pair<std::string, std::string> parameter;
  std::string error;
  // The value may itself hold '='; only the name is checked.
  ASSERT_TRUE(ParseNamedParameter("note", "x=1", parameter, error)) << error;
  EXPECT_EQ(parameter, (std::pair<std::string, std::string>{"note", "x=1"}));
  // Apart, a name holding '=' would lend the rest of it to the value: the command line's words
  // for a name that is no parameter name.
  std::string cliError;
  ASSERT_FALSE(ParseParameter("1x=1", parameter, cliError));
  EXPECT_FALSE(ParseNamedParameter("note=x", "1", parameter, error));
  // The command line's message for "1x=1" begins with the quoted name "'1x'" (4 characters).
  // Stripping those and putting "'note=x'" in front must give exactly the named form's message.
  EXPECT_EQ(error, "'note=x'" + cliError.substr(std::string("'1x'").size()));
  // Each pair refused in the command-line form must be refused in the named form with the
  // identical error text.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"1x", "1"}, {"device", "eth9"}, {"Retries", "1"}, {"note", "a\x01b"}}) {
    ASSERT_FALSE(ParseParameter(name + "=" + value, parameter, cliError)) << name;
    EXPECT_FALSE(ParseNamedParameter(name, value, parameter, error)) << name;
    EXPECT_EQ(error, cliError);
  }
}

// The error's tail depends on whether the entry carries retries: with it, " (only --retries)" is
// added after "it takes none".
TEST(CliParameterCheck, ATestWithoutOwnParametersSaysSo) {
  std::string error;
  const TestEntry link = MakeTest("linkTest", "", {MakeParameter("retries", "int", "1", "0", "5")});
  EXPECT_FALSE(CheckParametersAgainstTest(link, {{"x", "1"}}, error));
  EXPECT_EQ(error, "linkTest has no parameter x; it takes none (only --retries)");
  const TestEntry rom = MakeTest("romTest", "", {});
  EXPECT_FALSE(CheckParametersAgainstTest(rom, {{"x", "1"}}, error));
  EXPECT_EQ(error, "romTest has no parameter x; it takes none");
}

// Skipped names are compared case-sensitively. The error names the unknown test and lists the
// known ones in the order given.
TEST(CliParameterCheck, SkippedTestsMustBeKnown) {
  std::string error;
  EXPECT_TRUE(CheckSkippedTests({}, {}, error));
  EXPECT_TRUE(CheckSkippedTests({"linkTest"}, {"speedTest", "linkTest"}, error));
  EXPECT_FALSE(CheckSkippedTests({"linkTest", "linktest"}, {"speedTest", "linkTest"}, error));
  EXPECT_EQ(error, "--skip linktest: no such test here; the tests are speedTest, linkTest");
}

// Names and captions are padded to common widths, parameters are joined by "; ", and a test
// without parameters shows "-". retries never appears, and an empty catalog says it lists none.
TEST(CliCatalogHelp, ListsTestsWithTheirOwnParameters) {
  const std::string help = FormatCatalogHelp({SpeedTest(), MakeTest("linkTest", "Link Test", {})});
  EXPECT_THAT(
      help, AllOf(HasSubstr("  speedTest  Generic Speed Test  Speed (int 10-10000, default "
                            "10); floor"),
                  HasSubstr("  linkTest   Link Test           -\n"), Not(HasSubstr("--retries"))));
  EXPECT_THAT(FormatCatalogHelp({}), HasSubstr("lists none"));
}

}  // namespace
}  // namespace lanprobe::cli
