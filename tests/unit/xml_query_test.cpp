// Tests of path selection, filters and value lookups over XmlObject trees.
#include "common/xml_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/xml_object.h"

namespace lanprobe {
namespace {

constexpr const char* kDocument = R"(<root version="7">
  <dev id="3" name="ETH0" kind="nic">
    <property name="MAC_ADDR" value="00-11-22"/>
    <property name="speed" value=""/>
    <property name="speed" value="1000"/>
    <property name="note" value="it's &amp;amp;"/>
    <model>Broadcom NetXtreme</model>
    <model>Intel</model>
    <label>ETH0</label>
    <slot>1</slot>
  </dev>
  <dev id="4" name="eth1">
    <model>intel pro</model>
  </dev>
  <dev id="5" name="pci/0]"><model>x</model></dev>
  <a x="1"><b>one</b><b>two</b></a>
  <a x="2"><b>three</b></a>
  <a/>
</root>)";

class XmlQueryTest : public ::testing::Test {
 protected:
  XmlObject root_{kDocument};
  const XmlObject& Dev(size_t index) const { return *Select(root_, "dev")[index]; }
};

// "name#id" for elements with an id, else the text, else the name.
template <class Pointer>
std::string Describe(const std::vector<Pointer>& found) {
  std::string out;
  for (const XmlObject* element : found) {
    if (!out.empty()) out += ',';
    if (element->FindAttribute("id") != nullptr) {
      out += element->name + "#" + element->GetAttribute("id");
    } else if (!element->value.empty()) {
      out += element->value;
    } else {
      out += element->name;
    }
  }
  return out;
}

TEST_F(XmlQueryTest, MatchesTable) {
  struct Case {
    size_t dev;
    const char* filter;
    bool expected;
  };
  const Case cases[] = {
      {0, "", true},
      {0, "@name='Eth0'", true},  // attribute equality ignores case
      {0, "@name='eth'", false},
      {0, "@missing=''", true},  // an absent attribute reads as empty
      {0, "@#name='th'", true},
      {1, "@#NAME='ETH'", true},  // attribute containment ignores case
      {0, "@#name='x'", false},
      {0, "@!name='eth0'", false},
      {1, "@!name='eth0'", true},
      {0, "@*kind='ignored'", true},
      {1, "@*kind=''", false},
      {0, "$MAC_ADDR='00-11-22'", true},
      {0, "$mac_addr='00-11-22'", true},
      {0, "$MAC_ADDR='00-11'", false},
      {1, "$MAC_ADDR=''", false},  // no such property at all
      {0, "$#MAC_ADDR='11'", true},
      {0, "$#MAC_ADDR='33'", false},
      {0, "$!MAC_ADDR='00-11-22'", false},
      {0, "$!speed='1000'", true},  // the first speed property's empty value differs
      {0, "$*speed='x'", true},
      {0, "$*absent='x'", false},
      // Values are compared as decoded once, quotes and entities included.
      {0, "$note=\"it's &amp;amp;\"", true},
      {0, "label='eth0'", true},  // child text equality ignores case
      {0, "model='intel'", true},
      {1, "model='intel'", false},
      {0, "#label='Eth'", false},  // child text containment counts case
      {0, "#label='ETH'", true},
      {1, "#model='intel'", true},
      {1, "#model='INTEL'", false},
      {0, "!model='Broadcom'", true},  // the second model does not contain it
      {0, "!slot='1'", false},
      {1, "!slot='1'", true},  // no slot child at all
      {0, "*slot='x'", true},
      {1, "*slot=''", false},
      {0, "@id='3' $MAC_ADDR='00-11-22' *slot=''", true},
      {0, "@id='3' @name='eth1'", false},
      {0, "@id='9' @ID=\"3\"", true},  // a repeated key keeps its last value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("dev ") + std::to_string(c.dev) + " filter " + c.filter);
    EXPECT_EQ(Matches(Dev(c.dev), c.filter), c.expected);
  }
}

TEST_F(XmlQueryTest, FilterWithoutEqualsComparesTheTextExactly) {
  const XmlObject& one = *SelectFirst(root_, "a/b");
  EXPECT_TRUE(Matches(one, "one"));
  EXPECT_FALSE(Matches(one, "One"));
  EXPECT_FALSE(Matches(one, " one"));
}

TEST_F(XmlQueryTest, SelectTable) {
  struct Case {
    const char* path;
    const char* filter;
    const char* expected;
  };
  const Case cases[] = {
      {"dev", "", "dev#3,dev#4,dev#5"},
      {"DEV", "@id='4'", "dev#4"},
      {"a/b", "", "one,two,three"},
      {"a/b", "three", "three"},
      {"a/b", "@x='1'", ""},  // the filter applies to the last step only
      {"a[@x='1']/b", "", "one,two"},
      {"a[@x='1']/b", "two", "two"},
      {"dev[@id='3']/model", "", "Broadcom NetXtreme,Intel"},
      {"dev[$speed='1000']", "", "dev#3"},
      {"dev[@name='pci/0]']/model", "", "x"},  // `/` and `]` inside a quoted value
      {"a/./b", "", "one,two,three"},
      {".", "@version='7'", "root"},
      {"dev/..", "", "root,root,root"},
      {"..", "", ""},  // a root has no parent
      {"a/b/..", "", "a,a,a"},
      {"missing/b", "", ""},
      {"", "", ""},
      {"/dev", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " | " + c.filter);
    EXPECT_EQ(Describe(Select(root_, c.path, c.filter)), c.expected);
    EXPECT_EQ(Describe(Select(static_cast<const XmlObject&>(root_), c.path, c.filter)), c.expected);
  }
}

TEST_F(XmlQueryTest, SelectFirstAnswersAChangeableElement) {
  XmlObject* dev = SelectFirst(root_, "dev", "@id='4'");
  ASSERT_NE(dev, nullptr);
  dev->SetAttribute("seen", "1");
  EXPECT_EQ(GetValue(root_, "dev[@seen='1']/model"), "intel pro");
  EXPECT_EQ(SelectFirst(root_, "dev", "@id='9'"), nullptr);
  EXPECT_EQ(SelectFirst(static_cast<const XmlObject&>(root_), "a/b")->value, "one");
}

TEST_F(XmlQueryTest, GetValueTable) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"dev/@id", "3"},
      {"dev/@ID", "3"},
      {"dev/@missing", "fallback"},
      {"mode/@surveyOnly", "fallback"},
      {"@version", "7"},
      {"@absent", "fallback"},
      {"dev[@id='4']/model", "intel pro"},
      {"dev/model", "Broadcom NetXtreme"},
      {"dev/nothing", "fallback"},
      {"a", ""},  // the child exists: its empty text, not the fallback
      {"dev[@name='pci/0]']/model", "x"},
      {"dev[@id='9']/model", "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetValue(root_, c.path, "fallback"), c.expected);
  }
}

TEST_F(XmlQueryTest, MalformedFiltersRaiseParseError) {
  EXPECT_THROW(Matches(Dev(0), "@id=3"), ParseError);
  EXPECT_THROW(Matches(Dev(0), "@id='3"), ParseError);
  EXPECT_THROW(Select(root_, "dev", "@id=3"), ParseError);
  EXPECT_THROW(Select(root_, "dev[@id=3]/model"), ParseError);
  EXPECT_THROW(SelectFirst(root_, "dev", "@id 'x' @b='1'"), ParseError);
  // Accepted by the attribute parser with the term dropped; refused so that the
  // filter cannot quietly match every element.
  EXPECT_THROW(Matches(Dev(0), "@id='3' @name='x"), ParseError);
  EXPECT_THROW(Matches(Dev(0), "@id='3' x"), ParseError);
  try {
    Matches(Dev(0), "@id='3'\n $x='1");
    ADD_FAILURE() << "no ParseError";
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "XML Parsing Error (line 2, position 2) Incomplete filter term: $x='1");
  }
  EXPECT_THROW(GetValue(root_, "dev[@id=3]/model"), ParseError);
}

}  // namespace
}  // namespace lanprobe
