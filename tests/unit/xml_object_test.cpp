// Tests of the XML element model: content, attributes, children, and the parent
// links and depths that copies, moves and child changes must keep right.
#include "common/xml_object.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/xml_writer.h"

namespace lanprobe {
namespace {

// Builds a detached element with only a name and text.
XmlObject Named(const std::string& name, const std::string& text = {}) {
  XmlObject element;
  element.name = name;
  element.value = text;
  return element;
}

// Every element below `element` points at its holder and sits one level deeper.
void ExpectLinksAndDepths(const XmlObject& element) {
  // An ASSERT failure inside this void helper returns only from the current recursion level, and
  // the calling test carries on.
  for (const XmlObject& child : element.Children()) {
    ASSERT_EQ(child.Parent(), &element) << child.name;
    ASSERT_EQ(child.Depth(), element.Depth() + 1) << child.name;
    ExpectLinksAndDepths(child);
  }
}

// A root with `count` children "c<i>", each holding a grandchild "g".
XmlObject Wide(int count) {
  // AddChild stores a copy, so the local child is built fresh on each pass. Each grandchild's text
  // is its parent's index.
  XmlObject root = Named("root");
  for (int i = 0; i < count; ++i) {
    std::string childName = "c";
    childName += std::to_string(i);
    XmlObject child = Named(childName);
    child.AddChild(Named("g", std::to_string(i)));
    root.AddChild(child);
  }
  return root;
}

TEST(XmlObjectTest, NewElementIsEmptyRoot) {
  XmlObject element;
  // The declaration does not count toward emptiness, but an instruction does. Clear removes the
  // declaration too.
  EXPECT_TRUE(element.IsEmpty());
  EXPECT_EQ(element.Parent(), nullptr);
  EXPECT_EQ(element.Depth(), 0u);
  element.SetDeclaration("version", "1.0");
  EXPECT_TRUE(element.IsEmpty()) << "the declaration does not count";
  element.AddInstruction("<?pi?>");
  EXPECT_FALSE(element.IsEmpty());
  element.Clear();
  EXPECT_TRUE(element.IsEmpty());
  EXPECT_TRUE(element.Declaration().empty());
}

TEST(XmlObjectTest, SetAttributeReplacesInPlaceIgnoringCase) {
  XmlObject element = Named("a");
  element.SetAttribute("first", "1");
  element.SetAttribute("Second", "2");
  // The name matches regardless of case. The stored name keeps its first spelling and its
  // position, and the returned reference is that stored entry.
  XmlAttribute& stored = element.SetAttribute("FIRST", "one");
  EXPECT_EQ(&stored, &element.Attributes()[0]);
  ASSERT_EQ(element.Attributes().size(), 2u);
  EXPECT_EQ(element.Attributes()[0].name, "first");
  EXPECT_EQ(element.Attributes()[0].value, "one");
  EXPECT_EQ(element.GetAttribute("second"), "2");
  EXPECT_EQ(element.GetAttribute("third", "none"), "none");
  EXPECT_EQ(element.FindAttribute("secon"), nullptr) << "whole names only";
  EXPECT_EQ(element.CompareAttribute("second", "2"), 0);
  EXPECT_NE(element.CompareAttribute("second", "3"), 0);
  // A missing attribute compares as -1 even against an empty value, which keeps absence distinct
  // from an empty string.
  EXPECT_EQ(element.CompareAttribute("third", ""), -1);

  element.RemoveAttribute("SECOND");
  EXPECT_EQ(element.FindAttribute("second"), nullptr);
  element.EraseAttribute(5);  // out of range: nothing happens
  element.EraseAttribute(0);
  EXPECT_TRUE(element.Attributes().empty());
}

TEST(XmlObjectTest, AttributeValueIsCutAtFirstInvalidCharacter) {
  XmlObject element;
  // The literal is split because a hex escape takes every hex digit that follows it; "\x01cd"
  // would be one escape.
  EXPECT_EQ(element
                .SetAttribute("a", std::string("ab\x01"
                                               "cd"))
                .value,
            "ab");
  EXPECT_EQ(element.SetAttribute("b", std::string("x\xFFy")).value, "x");
  // Tab, LF, CR and 0xFE are kept, while 0x01, 0x0B and 0xFF end the value.
  EXPECT_EQ(element.SetAttribute("c", std::string("tab\tlf\ncr\r\xFE")).value, "tab\tlf\ncr\r\xFE");
  EXPECT_EQ(element.SetAttribute("d", std::string("v\x0Bw")).value, "v");
  // Declaration values are cut the same way, and their names are looked up without regard to case.
  element.SetDeclaration("encoding", std::string("x\x02y"));
  EXPECT_EQ(element.GetDeclaration("ENCODING"), "x");
}

TEST(XmlObjectTest, TextHelpers) {
  XmlObject element = Named("Name", "mid");
  // NameIs returns 0 on a whole-name match that ignores case.
  EXPECT_EQ(element.NameIs("nAME"), 0);
  EXPECT_NE(element.NameIs("Nam"), 0);
  // Mode 0 prepends, mode 1 appends and any other mode is ignored: "mid" becomes "<mid" and then
  // "<mid>".
  element.AppendText("<", 0);
  element.AppendText(">", 1);
  element.AppendText("ignored", 2);
  EXPECT_EQ(element.value, "<mid>");

  element.SetNumber(255, 16);
  EXPECT_EQ(element.value, "ff");
  element.SetNumber(8, 8);
  EXPECT_EQ(element.value, "10");
  element.SetNumber(-42, 10);
  EXPECT_EQ(element.value, "-42");
  // A floating value keeps six significant digits and switches to exponent form for large numbers.
  element.SetNumber(3.14159265);
  EXPECT_EQ(element.value, "3.14159");
  element.SetNumber(1e10);
  EXPECT_EQ(element.value, "1e+10");
}

TEST(XmlObjectTest, DeclarationAndInstructions) {
  XmlObject element;
  EXPECT_EQ(element.GetDeclaration("version", "none"), "none");
  element.SetDeclaration("version", "1.0");
  element.SetDeclaration("encoding", "x");
  // Setting an existing declaration, in any case, replaces its value in place, so index 0 now
  // holds "2.0".
  element.SetDeclaration("VERSION", "2.0");
  ASSERT_EQ(element.Declaration().size(), 2u);
  EXPECT_EQ(element.Declaration()[0].value, "2.0");
  element.RemoveDeclaration("Version");
  EXPECT_EQ(element.GetDeclaration("version", "gone"), "gone");
  element.AddInstruction("<?a?>");
  element.AddInstruction("<?b?>");
  EXPECT_EQ(element.Instructions(), (std::vector<std::string>{"<?a?>", "<?b?>"}));
}

TEST(XmlObjectTest, AddChildStoresACopyBelowThisElement) {
  XmlObject root = Named("root");
  XmlObject child = Named("child");
  child.SetDeclaration("version", "1.0");
  child.AddChild(Named("grand"));
  XmlObject& stored = root.AddChild(child);
  EXPECT_EQ(&stored, &root.Children()[0]);
  // An added copy loses its declaration, while the caller's object keeps its own tree and depths.
  EXPECT_TRUE(stored.Declaration().empty()) << "only a root keeps a declaration";
  EXPECT_EQ(child.GetDeclaration("version"), "1.0") << "the caller's object is untouched";
  EXPECT_EQ(child.Children()[0].Depth(), 1u);
  ExpectLinksAndDepths(root);

  // Attached one level deeper, the whole added subtree moves down with it.
  XmlObject deeper = Named("top");
  // Once the copy sits under top and mid, the depths are top 0, mid 1, root 2, child 3, grand 4.
  deeper.AddChild(Named("mid")).AddChild(root);
  ExpectLinksAndDepths(deeper);
  EXPECT_EQ(deeper.Children()[0].Children()[0].Children()[0].Children()[0].Depth(), 4u);
}

TEST(XmlObjectTest, LinksAndDepthsStayRightThroughManyChanges) {
  XmlObject root = Wide(1000);
  ExpectLinksAndDepths(root);

  XmlObject copy(root);
  EXPECT_EQ(copy.Parent(), nullptr);
  ExpectLinksAndDepths(copy);
  EXPECT_EQ(ToString(copy), ToString(root));

  XmlObject moved(std::move(copy));
  ExpectLinksAndDepths(moved);
  // A moved-from element is left with no children.
  EXPECT_TRUE(copy.Children().empty());

  moved.InsertChild(0, Named("first"));
  moved.InsertChild(500, Named("middle"));
  moved.InsertChild(99999, Named("last"));
  moved.EraseChild(3);
  moved.EraseChild(99999);  // out of range: nothing happens
  moved.RemoveChildren("C7");
  // The source span and the push both touch the children's own storage, so the children must be
  // read before any growth moves them.
  moved.AddChildren(moved.Children().subspan(0, 10));  // from its own children
  moved.AddChild(XmlObject(moved.Children()[1]));
  moved.AddChild(moved.Children()[2]);
  ExpectLinksAndDepths(moved);
  // Three inserts, one erase, one case-insensitive removal of "c7", ten copies and two single
  // additions give 1013.
  ASSERT_EQ(moved.Children().size(), 1000u + 3 - 2 + 10 + 2);
  EXPECT_EQ(moved.Children()[0].name, "first");
  // "middle" goes in at 500. The erase at 3 and the removal of c7, both in front of it, move it
  // down to 498.
  EXPECT_EQ(moved.Children()[498].name, "middle");
  EXPECT_EQ(moved.FindChildren("c7").size(), 0u);
  // The ten copied children include "first", so two matches are found.
  EXPECT_EQ(moved.FindChildren("FIRST").size(), 2u);

  // A subtree moved up a level is re-levelled on the way.
  XmlObject deep = Named("deep");
  deep.AddChild(Named("a")).AddChild(Named("b")).AddChild(Named("c"));
  // b drops from depth 2 under deep/a to depth 1 under moved, and its child c becomes depth 2.
  XmlObject& b = moved.AddChild(std::move(deep.Children()[0].Children()[0]));
  EXPECT_EQ(b.name, "b");
  EXPECT_EQ(b.Children()[0].Depth(), 2u);
  ExpectLinksAndDepths(moved);
}

TEST(XmlObjectTest, CopyOfAChildIsARootAndKeepsItsDeclarationRules) {
  XmlObject root = Named("root");
  root.SetDeclaration("version", "1.0");
  root.AddChild(Named("a")).AddChild(Named("b")).AddChild(Named("c"));
  const XmlObject& a = root.Children()[0];
  XmlObject copy(a);
  EXPECT_EQ(copy.Parent(), nullptr);
  EXPECT_EQ(copy.Depth(), 0u);
  ExpectLinksAndDepths(copy);
  // The copy is a root, so its serialized indentation starts at its own level, two spaces per
  // level.
  EXPECT_EQ(ToString(copy), "<a>\n  <b>\n    <c/>\n  </b>\n</a>\n");

  XmlObject rootCopy(root);
  EXPECT_EQ(rootCopy.GetDeclaration("version"), "1.0");
}

TEST(XmlObjectTest, AssignmentKeepsAnAttachedElementInPlace) {
  XmlObject root = Wide(3);
  XmlObject replacement = Named("new");
  replacement.AddChild(Named("inner"));
  replacement.SetDeclaration("version", "1.0");

  // Assigning into an attached child keeps its parent link and depth and drops the source's
  // declaration.
  root.Children()[1] = replacement;
  EXPECT_EQ(root.Children()[1].name, "new");
  EXPECT_TRUE(root.Children()[1].Declaration().empty());
  ExpectLinksAndDepths(root);

  root.Children()[2] = XmlObject("<tmp><x/></tmp>");
  EXPECT_EQ(root.Children()[2].name, "tmp");
  ExpectLinksAndDepths(root);

  // A detached element becomes a root on copy.
  XmlObject detached = Named("old");
  // Assigning into a detached element makes it a root at depth 0.
  detached = root.Children()[0];
  EXPECT_EQ(detached.Parent(), nullptr);
  EXPECT_EQ(detached.Depth(), 0u);
  ExpectLinksAndDepths(detached);
}

TEST(XmlObjectTest, AssigningFromOwnDescendantIsSafe) {
  XmlObject root = Named("root");
  root.AddChild(Named("a")).AddChild(Named("b", "text"));
  // The source is a descendant of the target, so it must be taken before the target's old children
  // are destroyed.
  root = root.Children()[0];
  EXPECT_EQ(root.name, "a");
  ASSERT_EQ(root.Children().size(), 1u);
  EXPECT_EQ(root.Children()[0].value, "text");
  ExpectLinksAndDepths(root);

  root = std::move(root.Children()[0]);
  EXPECT_EQ(root.name, "b");
  EXPECT_TRUE(root.Children().empty());
  EXPECT_EQ(root.Parent(), nullptr);
  EXPECT_EQ(root.Depth(), 1u) << "a detached subtree keeps its last depth";

  XmlObject& self = root;
  root = self;
  EXPECT_EQ(root.name, "b");
}

TEST(XmlObjectTest, ChildrenSurviveTheirParentBeingMovedInsideAVector) {
  std::vector<XmlObject> trees;
  // Growth of the vector moves whole trees, and each child's parent link must follow its moved
  // parent.
  for (int i = 0; i < 50; ++i) trees.push_back(Wide(5));  // the vector grows and moves them
  for (const XmlObject& tree : trees) ExpectLinksAndDepths(tree);
}

TEST(XmlObjectTest, PersistentOperations) {
  XmlObject element = Wide(2);
  // Clone yields a deep copy whose links and depths are right for the new tree.
  std::unique_ptr<Persistent> clone = element.Clone();
  auto* cloned = dynamic_cast<XmlObject*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(ToString(*cloned), ToString(element));
  ExpectLinksAndDepths(*cloned);
  EXPECT_STREQ(element.ClassName(), "XmlObject");

  XmlObject target;
  // Assign returns the target when given an object of its own class, and nullptr for a different
  // class.
  EXPECT_EQ(target.Assign(element), &target);
  EXPECT_EQ(ToString(target), ToString(element));
  XmlAttribute attribute("n", "v");
  EXPECT_EQ(target.Assign(attribute), nullptr);

  XmlAttribute other;
  EXPECT_EQ(other.Assign(attribute), &other);
  EXPECT_EQ(other.value, "v");
  EXPECT_EQ(other.Assign(element), nullptr);
  EXPECT_STREQ(other.ClassName(), "XmlAttribute");
  auto attributeClone = attribute.Clone();
  EXPECT_EQ(dynamic_cast<XmlAttribute&>(*attributeClone).name, "n");
}

}  // namespace
}  // namespace lanprobe
