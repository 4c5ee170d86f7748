// Tests of the XML parser: malformed text and its messages, the content rules,
// entities, declarations and instructions, shallow and lenient modes, limits.
#include "common/xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"

namespace lanprobe {
namespace {

// SetUp and TearDown both switch debug logging off, so the one test that turns it on cannot leave
// it on and send parse logs to stderr in later tests.
class XmlParserTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugEnabled(false); }
  void TearDown() override { SetDebugEnabled(false); }
};

// Parses from offset 0 into a throwaway element and returns the ParseError text, or "(no error)"
// when parsing succeeds; the end offset that ParseElement returns is discarded.
std::string ErrorOf(std::string_view text, XmlParseOptions options = {}) {
  XmlObject element;
  try {
    ParseElement(element, text, 0, options);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "(no error)";
}

struct MalformedCase {
  std::string text;
  std::string expected;  // the whole report: location, message, partial element
};

TEST_F(XmlParserTest, MalformedTextIsReportedWithLocationAndPartialElement) {
  const std::string prefix = "XML Parsing Error (line ";
  // Each expected string follows the shared prefix: line and position, the message, then the
  // element as built so far, written out by the writer when one had been started. For example, "<a
  // b='1'" fails at position 8, the end of the text, with b="1" already stored on a.
  const MalformedCase cases[] = {
      {"x", "1, position 1) Left angle bracket character expected"},
      {"  \n x", "2, position 2) Left angle bracket character expected"},
      {"<?pi", "1, position 2) Missing end tag: <?"},
      {"<1a/>", "1, position 4) Invalid tag name<1a/>\n"},
      {"<-a>", "1, position 4) Invalid tag name<-a/>\n"},
      {"<>", "1, position 2) Invalid tag name"},
      {"<1a b='x'/>", "1, position 4) Invalid tag name: 1a<1a/>\n"},
      {"<a 1b='x'/>", "1, position 6) Invalid attribute name: 1b<a/>\n"},
      {"<a c='1' @b='x'/>", "1, position 12) Invalid attribute name: @b<a c=\"1\"/>\n"},
      {"<a b 'x'/>",
       "1, position 6) Equal chracter expected: ' attribute value: b tag value: a<a/>\n"},
      {"<a b=x/>",
       "1, position 6) Single or double quote expected: x attribute: b tag value: a\n\n\n<a/>\n"},
      {"<a b='1'", "1, position 8) Missing end tag: a<a b=\"1\"/>\n"},
      {"<abc", "1, position 4) Missing end tag: abc<abc/>\n"},
      {"<a><b></a>", "1, position 10) Missing end tag: a<a>\n  <b/>\n</a>\n"},
      {"<a>text</a", "1, position 10) Missing Right Angle Bracket Character<a>text</a>\n"},
      {"<a>\n  <b c=d/>\n</a>",
       "2, position 8) Single or double quote expected: d attribute: c tag value: b\n\n\n<b/>\n"},
      {"<a>\n<b>\n", "3, position 0) Missing end tag: b<b/>\n"},
      {"<a><!-- open", "1, position 12) Missing end tag: a<a/>\n"},
      {"<a x='<!--'/>", "1, position 13) Missing end tag: a<a/>\n"},
      {"<?xml 1v='1'?><r/>", "1, position 9) Invalid attribute name: 1v<xml/>\n"},
      {"<a>x<?pi?></a>", "1, position 14) Invalid tag name<?pi?>\n</a/>\n"},
  };
  // Streaming the input text after the assertion names the failing case in the test output.
  for (const MalformedCase& malformed : cases) {
    EXPECT_EQ(ErrorOf(malformed.text), prefix + malformed.expected) << malformed.text;
  }
}

TEST_F(XmlParserTest, ShallowChildrenAreOnlyScannedForTheirEnd) {
  // Their attributes are not checked; their names and ends are.
  EXPECT_EQ(ErrorOf("<a><b 1x=y/></a>", {.shallow = true}), "(no error)");
  // Without the shallow option, the same child's attribute is checked, and the name "1x" fails at
  // position 9.
  EXPECT_EQ(ErrorOf("<a><b 1x=y/></a>"),
            "XML Parsing Error (line 1, position 9) Invalid attribute name: 1x<b/>\n");
  // Shallow mode still looks for each child's end, so an unclosed child is reported.
  EXPECT_EQ(ErrorOf("<a><b x='1'>", {.shallow = true}),
            "XML Parsing Error (line 1, position 12) Missing end tag: b<b/>\n");

  XmlObject element;
  // The returned 28 is the offset just past "</a>", which leaves "tail" for a later read. The
  // shallow result keeps a's attributes but neither its text nor its children.
  ASSERT_EQ(ParseElement(element, "<a x='1'>text<b><c/></b></a>tail", 0, {.shallow = true}), 28u);
  EXPECT_EQ(ToString(element), "<a x=\"1\"/>\n");
}

// Names starting with @, $, # or * are rejected by default and accepted only with lenientNames.
TEST_F(XmlParserTest, LenientNamesAcceptFilterKeys) {
  const std::string filter = "<filter @name='x' $#value=\"y\" *k=''/>";
  EXPECT_NE(ErrorOf(filter).find("Invalid attribute name: @name"), std::string::npos);
  XmlObject element;
  ParseElement(element, filter, 0, {.lenientNames = true});
  ASSERT_EQ(element.Attributes().size(), 3u);
  EXPECT_EQ(element.GetAttribute("$#value"), "y");
  // A default of "absent" is not used, because "*k" exists with an empty value.
  EXPECT_EQ(element.GetAttribute("*k", "absent"), "");
}

// With debug output on, a failing parse logs the text starting at the failing child "<b", not at
// the start of the document.
TEST_F(XmlParserTest, FailureIsLoggedWithTextFromTheFailingElement) {
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(XmlObject("<a>\n  <b c=d/>\n</a>"), ParseError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "XML:'<b c=d/>\n</a>'\n");
}

TEST_F(XmlParserTest, NestingIsBounded) {
  std::string deepest;
  // Exactly kXmlMaxNesting nested levels parse. The root has depth 0, so the innermost element has
  // depth kXmlMaxNesting - 1.
  for (unsigned i = 0; i < kXmlMaxNesting; ++i) deepest += "<e>";
  for (unsigned i = 0; i < kXmlMaxNesting; ++i) deepest += "</e>";
  XmlObject element(deepest);
  const XmlObject* inner = &element;
  unsigned levels = 1;
  while (!inner->Children().empty()) {
    inner = &inner->Children()[0];
    ++levels;
  }
  EXPECT_EQ(levels, kXmlMaxNesting);
  EXPECT_EQ(inner->Depth(), kXmlMaxNesting - 1);

  // One level more fails, and far deeper text fails the same way, not by
  // exhausting the stack.
  for (const size_t count : {size_t{kXmlMaxNesting} + 1, size_t{1000000}}) {
    std::string hostile;
    for (size_t i = 0; i < count; ++i) hostile += "<e>";
    // rfind at offset 0 checks only that the message starts with this text. The 256 in the message
    // and position 769 fit 256 opening tags of 3 bytes each, 768 bytes in all, with the failure
    // found in the next tag. substr keeps the output short for the million-tag case.
    const std::string error = ErrorOf(hostile);
    EXPECT_EQ(error.rfind("XML Parsing Error (line 1, position 769) Elements nested deeper than "
                          "256 levels<e/>\n",
                          0),
              0u)
        << error.substr(0, 200);
  }
}

TEST_F(XmlParserTest, UnterminatedCommentsAndInstructionsStopAtTheEnd) {
  XmlObject element;
  // With no element before the end of the text, ParseElement returns nullopt. An unterminated
  // comment swallows the "<a/>" inside it, and a second "<!--" opens another level, so one "-->"
  // leaves the comment open.
  EXPECT_EQ(ParseElement(element, "<!-- <a/>"), std::nullopt);
  EXPECT_EQ(ParseElement(element, "  <!-- x --> \n"), std::nullopt);
  EXPECT_EQ(ParseElement(element, "<!-- <!-- --> <a/>"), std::nullopt) << "comments nest";
  EXPECT_TRUE(element.IsEmpty());
  // Inside content, an unterminated instruction is reported as "Missing end tag: <?" rather than
  // as the open element.
  EXPECT_EQ(ErrorOf("<a><?pi"), "XML Parsing Error (line 1, position 5) Missing end tag: <?");
  EXPECT_EQ(ErrorOf("<a><?pi?>"),
            "XML Parsing Error (line 1, position 9) Missing end tag: a<a/>\n");
}

TEST_F(XmlParserTest, AttributeRules) {
  // Attribute names compare without case: "B" replaces b's value, while the first spelling "b" is
  // kept.
  EXPECT_EQ(ToString(XmlObject("<a b='1' B=\"2\"/>")), "<a b=\"2\"/>\n");
  EXPECT_EQ(ToString(XmlObject("<a x=\"p>q\"/>")), "<a/>\n") << "'>' ends the tag in a value";
  EXPECT_EQ(XmlObject("<a q=\"it's\" r='say \"x\"'/>").GetAttribute("r"), "say \"x\"");
  EXPECT_EQ(XmlObject("<a b = \n '' />").FindAttribute("b")->value, "");
  // A control byte ends the value there, and the rest is dropped.
  EXPECT_EQ(XmlObject(std::string("<a b='x\x01y'/>")).GetAttribute("b"), "x");
  EXPECT_EQ(XmlObject("<a/b='1'/>").name, "a/b='1'") << "a '/' not before '>' is in the name";
  EXPECT_EQ(XmlObject("<a /b='1'/>").GetAttribute("b"), "1") << "a '/' before a name is skipped";
  EXPECT_EQ(XmlObject("<a b='<!--'-->'/>").GetAttribute("b"), "<!--'-->")
      << "a comment inside a value stays in it";
  // An attribute with no '=' before the tag ends is dropped without an error.
  XmlObject noValue("<a b/>");
  EXPECT_TRUE(noValue.Attributes().empty());

  // Many attributes in one tag, with repeats, keep the first place of each name.
  std::string many = "<a";
  // Forty attributes cycle over twenty names n0 to n19. For example, i=3 sets n3 to '3' and i=23
  // sets it to '23', so n3 stays at index 3 and holds "23".
  for (int i = 0; i < 40; ++i)
    many += " n" + std::to_string(i % 20) + "='" + std::to_string(i) + "'";
  many += "/>";
  XmlObject wide(many);
  ASSERT_EQ(wide.Attributes().size(), 20u);
  EXPECT_EQ(wide.Attributes()[3].name, "n3");
  EXPECT_EQ(wide.Attributes()[3].value, "23");
}

// Long values are scanned in wide steps; each byte that ends or marks a value must
// be found wherever it falls in a step, and bytes that only look like one passed.
TEST_F(XmlParserTest, LongValuesKeepTheRulesOfShortOnes) {
  // One marker byte sequence, with whether it cuts the value and what it is stored as.
  struct StopCase {
    const char* label;
    std::string inside;  // placed after `before` bytes of plain text
    bool cut;            // the value ends before it (the rest is dropped)
    std::string stored;  // what it becomes in the value otherwise
  };
  const std::vector<StopCase> cases = {
      {"entity", "&amp;", false, "&"},
      {"tab", "\t", false, "\t"},
      {"line feed", "\n", false, "\n"},
      {"control byte", "\x01", true, ""},
      {"byte 255", "\xFF", true, ""},
      {"other quote", "'", false, "'"},
      {"comment", "<!--c-->", false, "<!--c-->"},
  };
  for (const StopCase& entry : cases) {
    // These offsets put the marker at and on either side of 16 and 32, so it falls at the start,
    // middle and end of a step.
    for (const size_t before : {0, 1, 15, 16, 17, 31, 32, 33}) {
      const std::string head(before, 'p');
      const std::string tail(20, 's');
      // The second attribute w checks that reading resumes correctly after v, even when v was cut
      // short.
      XmlObject element("<a v=\"" + head + entry.inside + tail + "\" w='1'/>");
      // For example, a control byte after 16 'p's must leave exactly those 16 'p's.
      const std::string expected = entry.cut ? head : head + entry.stored + tail;
      EXPECT_EQ(element.GetAttribute("v"), expected) << entry.label << " after " << before;
      EXPECT_EQ(element.GetAttribute("w"), "1") << entry.label << " after " << before;
    }
  }
  // The 17 leading bytes put the '>' past the first 16 bytes of the value.
  const std::string head(17, 'p');
  EXPECT_EQ(ToString(XmlObject("<a x=\"" + head + ">q\"/>")), "<a/>\n")
      << "'>' ends the tag in a long value too";
}

TEST_F(XmlParserTest, TextRules) {
  EXPECT_EQ(XmlObject("<a>\n  hello\n</a>").value, "\n  hello\n") << "kept untrimmed";
  EXPECT_EQ(XmlObject("<a>\n  <b/>\n</a>").value, "") << "blank around a child";
  EXPECT_EQ(XmlObject("<a>x<!-- note -->y</a>").value, "x<!-- note -->y");
  EXPECT_EQ(XmlObject("<a> <!-- only a comment --> </a>").value, "");
  EXPECT_EQ(XmlObject("<a>x-->y</a>").value, "x-->y") << "no comment to close";
  EXPECT_EQ(XmlObject("<a>1</b>").value, "1") << "end-tag names are not compared";
  // Blank runs are skipped; " x" is the first run that is not blank, so it is kept with its
  // leading space.
  EXPECT_EQ(XmlObject("<a> <b/> x</a>").value, " x") << "mixed content: first non-blank run";
  EXPECT_EQ(XmlObject("<a>x<b/>y</a>").value, "x");
  EXPECT_EQ(XmlObject("<a>a &gt; b</a>").value, "a > b");

  XmlObject element;
  // The returned 6 is the offset just past "/>", and the "x" before it is not stored as text.
  EXPECT_EQ(ParseElement(element, "<a>x/>y</a>"), 6u) << "'/>' in content ends the element";
  EXPECT_EQ(element.value, "");
}

TEST_F(XmlParserTest, EntitiesAreDecodedOnceLeftToRight) {
  // Only these five named entities and &#10;, &#13; and &#09; are decoded. Other forms, case
  // variants and a bare '&' pass through unchanged.
  EXPECT_EQ(DecodeEntities("&lt;&gt;&amp;&apos;&quot;&#10;&#13;&#09;"), "<>&'\"\n\r\t");
  // Decoding is a single pass, so the "&lt;" produced from "&amp;lt;" is not decoded again.
  EXPECT_EQ(DecodeEntities("&amp;lt;"), "&lt;");
  EXPECT_EQ(DecodeEntities("&#9; &#x41; &nbsp; &LT; & &"), "&#9; &#x41; &nbsp; &LT; & &");
  EXPECT_EQ(DecodeEntities("plain"), "plain");
  EXPECT_EQ(DecodeEntities("&"), "&");
  EXPECT_EQ(DecodeEntities("x&amp"), "x&amp");
  EXPECT_EQ(XmlObject("<a b='&lt;&#10;'/>").GetAttribute("b"), "<\n");
}

TEST_F(XmlParserTest, DeclarationAndInstructions) {
  // A leading "<?xml" with attributes fills the declaration. Other instructions are kept as their
  // full text, in order.
  XmlObject root("<?xml version=\"1.0\"?><?style x?>\n<r/>");
  EXPECT_EQ(root.name, "r");
  EXPECT_EQ(root.GetDeclaration("version"), "1.0");
  EXPECT_EQ(root.Instructions(), std::vector<std::string>{"<?style x?>"});

  // "<?XML" is also taken as the declaration, and it is written back in lower case with version
  // before encoding.
  EXPECT_EQ(ToString(XmlObject("<?XML encoding=\"x\" version=\"2.0\"?><r/>")),
            "<?xml version=\"2.0\" encoding=\"x\"?>\n<r/>\n");
  // "<?xml?>" with no attributes is kept as an ordinary instruction, and "<?xml-stylesheet" is not
  // a declaration.
  EXPECT_EQ(XmlObject("<?xml?><r/>").Instructions(), std::vector<std::string>{"<?xml?>"});
  EXPECT_EQ(XmlObject("<?xml-stylesheet a?><r/>").Declaration().size(), 0u);

  // Inside content an instruction belongs to the child after it; a nested
  // declaration is not kept.
  XmlObject nested("<a><?pi one?><b/><?xml version='1'?><c/></a>");
  ASSERT_EQ(nested.Children().size(), 2u);
  EXPECT_EQ(nested.Children()[0].Instructions(), std::vector<std::string>{"<?pi one?>"});
  EXPECT_TRUE(nested.Children()[1].Declaration().empty());
  EXPECT_TRUE(nested.Children()[1].Instructions().empty());
}

TEST_F(XmlParserTest, ElementsAreReadOneAfterAnother) {
  const std::string text = "<a/> <b>x</b>\n<c y='1'/>  ";
  XmlObject a;
  XmlObject b;
  XmlObject c;
  XmlObject none;
  // Each call returns the offset just past the element it read, which is passed as the start of
  // the next call; blanks before an element are skipped. From 4, " <b>x</b>" ends at 13; from 13,
  // "\n<c y='1'/>" ends at 24. Only blanks follow, so the next call returns nullopt, as does an
  // offset past the end.
  ASSERT_EQ(ParseElement(a, text), 4u);
  ASSERT_EQ(ParseElement(b, text, 4), 13u);
  ASSERT_EQ(ParseElement(c, text, 13), 24u);
  EXPECT_EQ(ParseElement(none, text, 24), std::nullopt);
  EXPECT_EQ(ParseElement(none, text, 999), std::nullopt);
  EXPECT_EQ(b.value, "x");
  EXPECT_EQ(c.GetAttribute("y"), "1");

  // Positions in errors count from where the read started.
  XmlElementReader reader("<a/>\n<b c=d/>");
  EXPECT_TRUE(reader.Next(a));
  try {
    reader.Next(b);
    FAIL() << "no error";
  } catch (const ParseError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("XML Parsing Error (line 2, position 6) ", 0), 0u);
  }
}

TEST_F(XmlParserTest, TextEndsAtFirstNulByte) {
  // The text is built with an explicit length, so the NUL byte is part of it; parsing treats that
  // byte as the end of the text.
  const std::string text("<a/>\0<b/>", 9);
  XmlObject element;
  EXPECT_EQ(ParseElement(element, text, 4), std::nullopt);
  // The NUL at offset 3 ends the text before "</a>", so a is reported as unclosed at position 3.
  EXPECT_EQ(ErrorOf(std::string("<a>\0</a>", 8)),
            "XML Parsing Error (line 1, position 3) Missing end tag: a<a/>\n");
}

TEST_F(XmlParserTest, ChildrenAreLinkedToTheirParents) {
  std::string text = "<list>\n";
  // Two thousand items, each with a child, check that every parent link and depth is right across
  // a long child list.
  for (int i = 0; i < 2000; ++i) text += "  <item n='" + std::to_string(i) + "'><v>x</v></item>\n";
  text += "</list>\n";
  const XmlObject list(text);
  ASSERT_EQ(list.Children().size(), 2000u);
  for (const XmlObject& item : list.Children()) {
    ASSERT_EQ(item.Parent(), &list);
    ASSERT_EQ(item.Depth(), 1u);
    ASSERT_EQ(item.Children()[0].Parent(), &item);
    ASSERT_EQ(item.Children()[0].Depth(), 2u);
  }
  EXPECT_EQ(list.Children()[1999].GetAttribute("n"), "1999");
}

TEST_F(XmlParserTest, WrittenTreesParseBackUnchanged) {
  XmlObject root;
  root.name = "root";
  root.SetDeclaration("version", "1.0");
  const std::string text = " text with <, >, & and \"quotes\"\n\ttabbed ";
  // AddChild returns the stored child, whose text is then set to a value with markup characters,
  // quotes, a newline and a tab.
  root.AddChild(XmlObject("<child a='1&amp;2' b='&quot;q&quot;'/>")).value = text;
  root.AddChild(XmlObject("<branch><leaf/></branch>"));
  root.AddChild(XmlObject("<empty x='\t'/>"));
  const std::string written = ToString(root);
  const XmlObject parsed(written);
  // Writing then parsing must give back the same text, and the attribute entity "&amp;" must
  // decode to "&".
  EXPECT_EQ(ToString(parsed), written);
  EXPECT_EQ(parsed.Children()[0].value, text);
  EXPECT_EQ(parsed.Children()[0].GetAttribute("a"), "1&2");
}

}  // namespace
}  // namespace lanprobe
