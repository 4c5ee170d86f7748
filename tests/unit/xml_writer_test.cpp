// Tests of writing XmlObject trees as indented XML text.
#include "common/xml_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "common/xml_object.h"

namespace lanprobe {
namespace {

// Builds a bare element with the given name and text. The tables rely on the empty-text default:
// an element with no text and no children is written self-closed, as "<d/>". An empty name gives
// the nameless container of one row.
XmlObject Named(const std::string& name, const std::string& text = {}) {
  XmlObject element;
  element.name = name;
  element.value = text;
  return element;
}

// One table row. The label goes to SCOPED_TRACE so a failure names its row. `build` is a lambda so
// each row gets a fresh tree. `expected` is the exact text, trailing newline included.
struct WriterCase {
  const char* label;
  std::function<XmlObject()> build;
  std::string expected;
};

TEST(XmlWriterTest, WritesTable) {
  const WriterCase cases[] = {
      {"attribute escapes quotes but not apostrophes",
       [] {
         XmlObject a = Named("a");
         // Attributes are written inside double quotes, so '"' becomes &quot; while the apostrophe
         // stays. '<', '&' and '>' become &lt;, &amp; and &gt;.
         a.SetAttribute("v", "a<b & \"c\" it's>");
         return a;
       },
       "<a v=\"a&lt;b &amp; &quot;c&quot; it's&gt;\"/>\n"},
      {"text keeps quotes and apostrophes", [] { return Named("a", "a<b & \"c\" it's>"); },
       "<a>a&lt;b &amp; \"c\" it's&gt;</a>\n"},
      {"control characters in attribute and text",
       [] {
         // Tab, newline and carriage return become &#09;, &#10; and &#13; in text and attributes
         // alike. The round-trip test below relies on this: the parser gets them back unchanged.
         XmlObject a = Named("a", "1\t2\n3\r");
         a.SetAttribute("v", "\t\n\r");
         return a;
       },
       "<a v=\"&#09;&#10;&#13;\">1&#09;2&#10;3&#13;</a>\n"},
      {"empty element with attributes in order",
       [] {
         XmlObject a = Named("name");
         a.SetAttribute("x", "1");
         // An empty value is still written, as y="". Attributes keep the order they were set in.
         a.SetAttribute("y", "");
         return a;
       },
       "<name x=\"1\" y=\"\"/>\n"},
      {"children indented two spaces per depth",
       [] {
         XmlObject a = Named("a");
         // AddChild returns a reference to the stored child, so c is nested under b inside a. At
         // depth 2 it is indented four spaces.
         XmlObject& b = a.AddChild(Named("b"));
         b.AddChild(Named("c", "x"));
         a.AddChild(Named("d"));
         return a;
       },
       "<a>\n  <b>\n    <c>x</c>\n  </b>\n  <d/>\n</a>\n"},
      {"text and children: first child's indentation follows the text",
       [] {
         // The text follows the opening tag with no newline. The first child's two-space
         // indentation therefore lands right after it: "<a>x  <b/>".
         XmlObject a = Named("a", "x");
         a.AddChild(Named("b"));
         return a;
       },
       "<a>x  <b/>\n</a>\n"},
      {"nameless container writes its text and children only",
       [] {
         // A nameless element writes no tags. Its escaped text comes first, and its children are
         // still indented one level.
         XmlObject box = Named("", "t&");
         box.AddChild(Named("b"));
         box.AddChild(Named("c", "1"));
         return box;
       },
       "t&amp;  <b/>\n  <c>1</c>\n"},
      {"declaration reordered with version first",
       [] {
         XmlObject r = Named("r");
         r.SetDeclaration("encoding", "x");
         // "VERSION" is recognized in any case and written lowercase as the first entry. The other
         // entries keep their insertion order after it.
         r.SetDeclaration("VERSION", "2.0");
         r.SetDeclaration("standalone", "yes");
         return r;
       },
       "<?xml version=\"2.0\" encoding=\"x\" standalone=\"yes\"?>\n<r/>\n"},
      {"declaration without version gets 1.0",
       [] {
         XmlObject r = Named("r");
         // With no version entry, version="1.0" is put in front of the existing entries.
         r.SetDeclaration("encoding", "x");
         return r;
       },
       "<?xml version=\"1.0\" encoding=\"x\"?>\n<r/>\n"},
      {"declaration already led by version is written as it stands",
       [] {
         XmlObject r = Named("r");
         r.SetDeclaration("version", "1.1");
         // Declaration values are escaped like attribute values: a"b is written a&quot;b.
         r.SetDeclaration("encoding", "a\"b");
         return r;
       },
       "<?xml version=\"1.1\" encoding=\"a&quot;b\"?>\n<r/>\n"},
      {"no declaration entries, no declaration line", [] { return Named("r"); }, "<r/>\n"},
      {"instructions before the element, indented",
       [] {
         XmlObject r = Named("r");
         // An instruction goes on its own line before its element, at that element's indentation.
         // So the child's instruction is indented two spaces.
         r.AddInstruction("<?style x?>");
         XmlObject child = Named("c");
         child.AddInstruction("<?inner y?>");
         // This passes the local by copy, so the instruction added just before travels with it.
         r.AddChild(child);
         return r;
       },
       "<?style x?>\n<r>\n  <?inner y?>\n  <c/>\n</r>\n"},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ToString(c.build()), c.expected);
  }
}

TEST(XmlWriterTest, ParsedDeclarationIsWrittenVersionFirst) {
  // A declaration read from text is reordered the same way as one built with SetDeclaration.
  const XmlObject root("<?xml encoding=\"x\" version=\"2.0\"?><r/>");
  EXPECT_EQ(ToString(root), "<?xml version=\"2.0\" encoding=\"x\"?>\n<r/>\n");
}

TEST(XmlWriterTest, WritingLeavesTheDeclarationAsItWas) {
  XmlObject root = Named("r");
  root.SetDeclaration("encoding", "x");
  root.SetDeclaration("version", "2.0");
  // The reordering happens only in the output; the stored entries stay encoding, then version. The
  // returned text is not needed here.
  ToString(root);
  ASSERT_EQ(root.Declaration().size(), 2u);
  EXPECT_EQ(root.Declaration()[0].name, "encoding");
  EXPECT_EQ(root.Declaration()[1].name, "version");
}

TEST(XmlWriterTest, SubtreeKeepsItsIndentationAndHasNoDeclaration) {
  XmlObject root = Named("r");
  root.SetDeclaration("version", "1.0");
  XmlObject& child = root.AddChild(Named("c"));
  child.AddChild(Named("d"));
  // A child written in place keeps its depth in the tree, so it starts two spaces in. The root's
  // declaration is not written.
  EXPECT_EQ(ToString(child), "  <c>\n    <d/>\n  </c>\n");
  // A copy is a root again and starts at the left margin.
  EXPECT_EQ(ToString(XmlObject(child)), "<c>\n  <d/>\n</c>\n");
}

TEST(XmlWriterTest, StreamOperatorWritesTheSameText) {
  XmlObject a = Named("a", "x");
  a.AddChild(Named("b"));
  std::ostringstream out;
  // The operator writes the same text as ToString and returns the stream, so "|" follows directly.
  out << a << "|";
  EXPECT_EQ(out.str(), ToString(a) + "|");
}

TEST(XmlWriterTest, WrittenTextParsesBackToTheSameTree) {
  XmlObject a = Named("a");
  // Quote, apostrophe, markup and control characters, in an attribute and in text. All of them
  // must survive writing and reparsing.
  a.SetAttribute("v", "q\"'<>&\t\n\r");
  a.AddChild(Named("b", "x<&>\"' \t\n\ry"));
  const std::string text = ToString(a);
  const XmlObject back(text);
  EXPECT_EQ(back.GetAttribute("v"), "q\"'<>&\t\n\r");
  ASSERT_EQ(back.Children().size(), 1u);
  EXPECT_EQ(back.Children()[0].value, "x<&>\"' \t\n\ry");
  // Writing the reparsed tree reproduces the first text byte for byte.
  EXPECT_EQ(ToString(back), text);
}

// Files are written from a buffer that grows by remapping; a document well past
// its first mapping must come out as ToString writes it, declaration included.
TEST(XmlWriterTest, TextBufferHoldsTheSameTextAsAString) {
  // The declaration is single-quoted in the source, yet the buffer must still match ToString's
  // output.
  XmlObject root("<?xml version='1.0'?><r/>");
  // 5000 entries with escaped attributes push the text past the 128 KiB checked below.
  for (int i = 0; i < 5000; ++i) {
    XmlObject entry = Named("entry", std::to_string(i));
    entry.SetAttribute("v", "a<b");
    root.AddChild(std::move(entry));
  }
  const std::string expected = ToString(root);
  ASSERT_GT(expected.size(), size_t{128} << 10);  // twice the first mapping
  XmlTextBuffer buffer;
  WriteText(buffer, root);
  EXPECT_EQ(buffer.View(), expected);

  XmlTextBuffer empty;
  // A default XmlObject has no name, text, children or declaration, so nothing is written.
  WriteText(empty, XmlObject());
  EXPECT_TRUE(empty.View().empty());
}

// A released buffer's mapping serves the next buffer, whatever either holds:
// the next one starts empty and still grows past what it took over.
TEST(XmlWriterTest, TextBufferStartsEmptyOnAMappingReleasedBefore) {
  // One MiB, so the released buffer leaves a mapping large enough to be taken over.
  const std::string large(size_t{1} << 20, 'a');
  {
    XmlTextBuffer first;
    first.append(large.data(), large.size());
  }
  XmlTextBuffer next;
  EXPECT_TRUE(next.View().empty());
  next.append("xyz", 3);
  EXPECT_EQ(next.View(), "xyz");
  // Three MiB, more than the first buffer ever held, so the buffer that took over must still grow.
  const std::string larger(size_t{3} << 20, 'b');
  next.append(larger.data(), larger.size());
  ASSERT_EQ(next.View().size(), larger.size() + 3);
  // The first bytes show that the earlier "xyz" survives the growth.
  EXPECT_EQ(next.View().substr(0, 4), "xyzb");
  EXPECT_EQ(next.View().back(), 'b');

  // Room hands out writable space at the end, at least as large as asked. None of it shows in View
  // until Commit counts the written bytes in.
  std::span<char> room = next.Room(10);
  ASSERT_GE(room.size(), 10u);
  room[0] = 'c';
  next.Commit(1);
  EXPECT_EQ(next.View().back(), 'c');
}

}  // namespace
}  // namespace lanprobe
