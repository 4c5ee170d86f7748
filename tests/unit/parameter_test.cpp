// Tests of test parameters: range checks, catalog elements, the list that fills
// them from a request, and their saved form.
#include "framework/parameter.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/xml_writer.h"
#include "framework/parameter_spec.h"

namespace lanprobe {
namespace {

// The FrontendError that setValue(text) raises, as caption and detail ("" when none).
std::string Rejection(NumericParameter<int>& parameter, const std::string& text) {
  // Only FrontendError is caught; the result joins caption and detail with ": ".
  try {
    parameter.setValue(text);
  } catch (const FrontendError& error) {
    return error.Caption() + ": " + error.Detail();
  }
  return "";
}

// The parameter's default is 25 and its range 0..60; "-5" gives 5 because a leading operator is
// skipped.
TEST(NumericParameterTest, AcceptsValuesInRange) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"", 25},  // the default
      {"MAX", 60}, {"MAX/2", 30}, {"(2+3)*4", 20}, {"0", 0}, {"-5", 5}, {"60", 60},
  };
  for (const auto& c : cases) {
    // A fresh parameter per case, set to 7 first, so that "" giving 25 shows an empty text
    // restores the default.
    NumericParameter<int> delay("delay", "Delay", "Seconds to wait", 25, 0, 60);
    delay.setValue("7");
    EXPECT_EQ(Rejection(delay, c.text), "") << c.text;
    EXPECT_EQ(delay.value(), c.expected) << c.text;
  }
}

TEST(NumericParameterTest, RejectsValuesOutsideTheRangeAndZeroFromOtherTexts) {
  const std::string range =
      "Parameter outside acceptable range: You entered %s, please enter a value between 0 and 60";
  // MIN is 0 here, and 0 counts only when typed as "0".
  for (const char* text :
       {"1K", "0x0", "abc", "MIN", "61", " 0", "00", "MAX+1", "0xffffffff", "3G"}) {
    // "0xffffffff" wraps to -1 and "3G" to a negative number, both below the range, while "1K" is
    // 1024.
    NumericParameter<int> delay("delay", "Delay", "Seconds to wait", 25, 0, 60);
    delay.setValue("7");
    std::string expected = range;
    // The message repeats the text as typed, not its evaluated value.
    expected.replace(expected.find("%s"), 2, text);
    EXPECT_EQ(Rejection(delay, text), expected) << text;
    EXPECT_EQ(delay.value(), 7) << text;  // a rejected text leaves the value alone
  }
}

TEST(NumericParameterTest, RangeMessageNamesTheBounds) {
  NumericParameter<int> speed("Speed", "Speed", "Expected speed", 100, 10, 10000);
  EXPECT_EQ(Rejection(speed, "5"),
            "Parameter outside acceptable range: "
            "You entered 5, please enter a value between 10 and 10000");
}

// With min and max both 10, 11 is accepted while 9 is rejected.
TEST(NumericParameterTest, EqualBoundsApplyOnlyTheLowerOne) {
  NumericParameter<int> count("count", "Count", "", 10, 10, 10);
  EXPECT_EQ(Rejection(count, "11"), "");
  EXPECT_EQ(count.value(), 11);
  EXPECT_EQ(Rejection(count, "9"),
            "Parameter outside acceptable range: "
            "You entered 9, please enter a value between 10 and 10");
}

TEST(NumericParameterTest, ExpressionErrorsPassThrough) {
  NumericParameter<int> delay("delay", "Delay", "", 25, 0, 60);
  // Expression errors keep the range caption and carry the evaluator's own detail.
  EXPECT_EQ(Rejection(delay, "8/0"),
            "Parameter outside acceptable range: Please don't divide by zero.");
  EXPECT_EQ(Rejection(delay, "(2+3"),
            "Parameter outside acceptable range: Malformed expression, Check your parenthesis.");
  // evaluate binds MIN and MAX to this parameter's bounds: 60 - 0 is 60.
  EXPECT_EQ(delay.evaluate("MAX-MIN"), 60);
}

TEST(NumericParameterTest, HostileTextsAreRejectedCleanly) {
  NumericParameter<int> delay("delay", "Delay", "", 25, INT_MIN, INT_MAX);
  // Deep nesting is refused with some FrontendError.
  EXPECT_NE(Rejection(delay, std::string(100000, '(') + "1" + std::string(100000, ')')), "");
  // INT_MIN divided by -1 wraps to INT_MIN, which lies in the full int range and so is accepted.
  EXPECT_EQ(Rejection(delay, "MIN/(0-1)"), "");
  EXPECT_EQ(delay.value(), INT_MIN);
}

TEST(ParameterCatalogTest, ElementsCarryTheirAttributesInOrder) {
  const NumericParameter<int> delay("delay", "Verzögerung", "Sekunden & mehr", -3, -10, 60);
  // Attributes follow the order name, caption, description, type, defaultValue, min, max; "&" is
  // escaped and the umlaut is kept as is.
  EXPECT_EQ(ToString(delay.catalogEntry()),
            "<parameter name=\"delay\" caption=\"Verzögerung\" description=\"Sekunden &amp; "
            "mehr\" type=\"int\" defaultValue=\"-3\" min=\"-10\" max=\"60\"/>\n");

  const StringParameter host("host", "Host", "Name of the server", "localhost");
  // A string parameter has no min or max attributes.
  EXPECT_EQ(ToString(host.catalogEntry()),
            "<parameter name=\"host\" caption=\"Host\" description=\"Name of the server\" "
            "type=\"string\" defaultValue=\"localhost\"/>\n");
}

// A declared parameter writes min and max where its host reads them, and a run reads the
// request's text or, without one, the declared default.
TEST(ParameterCatalogTest, DeclaredParametersKeepTheirPlaceForTheRange) {
  // Every spec has name "n", caption "C", description "D", type int and range 0..9; only the
  // range's place and the default vary.
  const auto spec = [](RangePlace range, const char* defaultValue) {
    return ParameterSpec{"n", "C", "D", ParameterType::kInt, defaultValue, 0, 9, range};
  };
  const struct {
    ParameterSpec spec;
    const char* attributes;
  } cases[] = {
      {spec(RangePlace::kNone, "1"), "type=\"int\" defaultValue=\"1\""},
      {spec(RangePlace::kBeforeType, "1"), "min=\"0\" max=\"9\" type=\"int\" defaultValue=\"1\""},
      {spec(RangePlace::kAfterType, "1"), "type=\"int\" min=\"0\" max=\"9\" defaultValue=\"1\""},
      {spec(RangePlace::kAfterDefault, "1"), "type=\"int\" defaultValue=\"1\" min=\"0\" max=\"9\""},
      {spec(RangePlace::kAfterType, nullptr), "type=\"int\" min=\"0\" max=\"9\""},
  };
  // A null default, as in the last case, omits defaultValue entirely.
  for (const auto& c : cases) {
    EXPECT_EQ(ToString(c.spec.Element()),
              std::string("<parameter name=\"n\" caption=\"C\" description=\"D\" ") + c.attributes +
                  "/>\n");
  }
  const ParameterSpec declared = spec(RangePlace::kAfterDefault, "7");
  // A parameter built from a spec writes the same element as the spec itself.
  EXPECT_EQ(ToString(NumericParameter<int>(declared).catalogEntry()), ToString(declared.Element()));
  EXPECT_EQ(declared.DefaultNumber(), 7);

  XmlObject request;
  // With the attribute absent, Read gives the declared default; present but empty, it gives "".
  EXPECT_EQ(declared.Read(request), "7");
  request.SetAttribute("n", "");
  EXPECT_EQ(declared.Read(request), "");
  request.SetAttribute("n", "3");
  EXPECT_EQ(declared.Read(request), "3");
}

TEST(StringParameterTest, EmptyTextMeansTheDefault) {
  StringParameter host("host", "Host", "", "localhost");
  EXPECT_EQ(host.value(), "localhost");
  host.setValue("server1");
  EXPECT_EQ(host.value(), "server1");
  // Only an empty text restores the default; a single space is kept as the value.
  host.setValue("");
  EXPECT_EQ(host.value(), "localhost");
  host.setValue(" ");
  EXPECT_EQ(host.value(), " ");
}

TEST(ParameterTest, SetTextsReplacesTheThreeTexts) {
  StringParameter host("host", "Host", "Server", "");
  host.setTexts("peer", "Peer", "Partner node");
  EXPECT_EQ(host.name(), "peer");
  EXPECT_EQ(host.caption(), "Peer");
  EXPECT_EQ(host.description(), "Partner node");
}

// A test's parameters, declared as a test does, once per run.
struct DeclaredParameters {
  // declare() stores pointers to these members, so the list is valid only while this struct lives.
  NumericParameter<int> delay{"delay", "Delay", "", 5, 0, 60};
  StringParameter host{"host", "Host", "", "localhost"};
  NumericParameter<int> speed{"Speed", "Speed", "", 100, 10, 10000};
  ParameterList list;

  void declare() {
    list.add(&delay);
    list.add(&host);
    list.add(&speed);
  }
};

TEST(ParameterListTest, DeclaringAgainAddsNothingTwice) {
  DeclaredParameters test;
  test.declare();
  // Declaring twice and adding nullptr leave exactly three entries, in declaration order.
  test.declare();
  test.list.add(nullptr);
  EXPECT_EQ(test.list.parameters(),
            (std::vector<Parameter*>{&test.delay, &test.host, &test.speed}));

  XmlObject element;
  element.name = "test";
  // catalog appends one child element per listed parameter, in list order.
  test.list.catalog(element);
  ASSERT_EQ(element.Children().size(), 3u);
  EXPECT_EQ(element.Children()[0].GetAttribute("name"), "delay");
  EXPECT_EQ(element.Children()[1].GetAttribute("name"), "host");
  EXPECT_EQ(element.Children()[2].GetAttribute("name"), "Speed");
}

TEST(ParameterListTest, ApplyTakesEachValueFromTheRequestRoot) {
  DeclaredParameters test;
  test.declare();
  test.host.setValue("old");
  // Attribute names match ignoring case; absent ones give the default.
  test.list.apply(XmlObject("<runTest device=\"eth0\" test=\"x\" DELAY=\"MAX/2\"/>"));
  EXPECT_EQ(test.delay.value(), 30);
  EXPECT_EQ(test.host.value(), "localhost");
  EXPECT_EQ(test.speed.value(), 100);
}

TEST(ParameterListTest, ApplyGoesInListOrderAndStopsAtTheFirstRejection) {
  DeclaredParameters test;
  test.declare();
  // Delay and host are applied before Speed's 5, below its minimum of 10, raises.
  EXPECT_THROW(test.list.apply(XmlObject("<runTest delay=\"7\" host=\"h\" Speed=\"5\"/>")),
               FrontendError);
  EXPECT_EQ(test.delay.value(), 7);
  EXPECT_EQ(test.host.value(), "h");

  // The out-of-range delay raises first, so host is never set to "other".
  EXPECT_THROW(test.list.apply(XmlObject("<runTest delay=\"99\" host=\"other\"/>")), FrontendError);
  EXPECT_EQ(test.host.value(), "h");  // not reached
}

template <class T>
std::unique_ptr<T> RoundTrip(const T& original) {
  std::stringstream bytes;
  {
    // The writer is destroyed before reading starts; the same stringstream serves both directions.
    optstream out(bytes);
    out.WriteObject(&original);
  }
  iptstream in(bytes);
  std::unique_ptr<Persistent> read = in.ReadObject();
  // The reader must consume exactly what was written.
  EXPECT_TRUE(in.AtEnd());
  T* typed = dynamic_cast<T*>(read.get());
  if (typed == nullptr) return nullptr;
  static_cast<void>(read.release());
  return std::unique_ptr<T>(typed);
}

TEST(ParameterPersistenceTest, ParametersAreRegisteredAndRoundTrip) {
  // Lookup uses each class's name exactly as registered, the numeric one included.
  for (const char* name : {"NumericParameter < T >", "StringParameter", "ParameterList"}) {
    EXPECT_NE(PersistenceFactory::Instance().Find(name), nullptr) << name;
  }

  NumericParameter<int> delay("delay", "Delay", "Seconds", 5, -1, 60);
  delay.setValue("42");
  const auto numeric = RoundTrip(delay);
  ASSERT_NE(numeric, nullptr);
  EXPECT_EQ(numeric->value(), 42);
  EXPECT_EQ(ToString(numeric->catalogEntry()), ToString(delay.catalogEntry()));
  numeric->setValue("");
  // The restored parameter keeps its default, 5.
  EXPECT_EQ(numeric->value(), 5);

  StringParameter host("host", "Host", "Server", "localhost");
  host.setValue("server1");
  const auto text = RoundTrip(host);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->value(), "server1");
  EXPECT_EQ(ToString(text->catalogEntry()), ToString(host.catalogEntry()));
}

TEST(ParameterPersistenceTest, ListOfLinksReadsBackEmpty) {
  // The parameters belong to their test, which declares them again; a list read
  // back must not point into objects that die with the stream.
  DeclaredParameters test;
  test.declare();
  const auto list = RoundTrip(test.list);
  ASSERT_NE(list, nullptr);
  // Written links do not come back: the list read back holds no parameters.
  EXPECT_TRUE(list->parameters().empty());
}

TEST(ParameterPersistenceTest, AssignAndCloneKeepEveryField) {
  NumericParameter<int> delay("delay", "Delay", "Seconds", 5, 0, 60);
  delay.setValue("9");
  NumericParameter<int> copy;
  EXPECT_EQ(copy.Assign(delay), &copy);
  EXPECT_EQ(copy.value(), 9);
  EXPECT_EQ(ToString(copy.catalogEntry()), ToString(delay.catalogEntry()));
  StringParameter other;
  // Assign across parameter classes returns nullptr.
  EXPECT_EQ(other.Assign(delay), nullptr);

  const auto clone = delay.Clone();
  EXPECT_STREQ(clone->ClassName(), "NumericParameter < T >");
  EXPECT_EQ(dynamic_cast<NumericParameter<int>&>(*clone).value(), 9);

  DeclaredParameters test;
  test.declare();
  ParameterList list;
  EXPECT_EQ(list.Assign(test.list), &list);
  // Assigning a list copies its pointers, so both lists refer to the same parameters.
  EXPECT_EQ(list.parameters(), test.list.parameters());
}

}  // namespace
}  // namespace lanprobe
