// Tests of the attribute storage: growth, removal and copies of a list, and
// parsed attributes that outlive the parse and the tree they were parsed into.
#include "common/xml_attribute_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/xml_object.h"
#include "common/xml_storage.h"

namespace lanprobe {
namespace {

std::vector<std::string> Names(const XmlAttributeList& list) {
  std::vector<std::string> names;
  for (const XmlAttribute& attribute : list) names.push_back(attribute.name);
  return names;
}

TEST(XmlAttributeListTest, GrowsRemovesAndCopies) {
  XmlAttributeList list;
  for (int i = 0; i < 9; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    list.emplace_back(name, std::string(40, static_cast<char>('a' + i)));  // held on the heap
  }
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[8].value, std::string(40, 'i'));

  list.erase(0);
  list.erase(99);  // out of range: no change
  list.erase_if([](const XmlAttribute& attribute) { return attribute.name == "n4"; });
  const std::vector<std::string> expected = {"n1", "n2", "n3", "n5", "n6", "n7", "n8"};
  EXPECT_EQ(Names(list), expected);

  XmlAttributeList copy(list);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Names(copy), expected);
  EXPECT_EQ(copy[0].value, std::string(40, 'b'));

  XmlAttributeList moved(std::move(copy));
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  list = moved;
  moved = std::move(list);
  EXPECT_EQ(Names(moved), expected);
}

// A full block moves its attributes; the text of the new one may be one of them.
TEST(XmlAttributeListTest, AppendTakesItsTextBeforeTheBlockMoves) {
  XmlAttributeList list;
  list.emplace_back("short", "v");
  list.emplace_back("b", "w");
  ASSERT_EQ(list.size(), 2u);
  list.emplace_back(list[0].name, list[1].value);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].name, "short");
  EXPECT_EQ(list[2].value, "w");
}

// Parsed attributes share chunks; each must stay valid for as long as its element
// lives, wherever that element has moved, and a chunk must go only with its last user.
TEST(XmlAttributeListTest, ParsedAttributesOutliveTheirTree) {
  std::string text = "<r>";
  for (int i = 0; i < 3000; ++i) {
    text += "<e i=\"";
    text += std::to_string(i);
    text += "\" long=\"";
    text += std::string(30, 'x');
    text += "\"/>";
  }
  text += "</r>";

  std::vector<XmlObject> kept;
  {
    XmlObject root(text);
    ASSERT_EQ(root.Children().size(), 3000u);
    kept.push_back(std::move(root.Children()[0]));
    kept.push_back(root.Children()[1500]);  // a copy: a block of its own
    kept.push_back(std::move(root.Children()[2999]));
    root.Children()[5].SetAttribute("added", "1");  // the parsed block is outgrown
    root.Children()[6].RemoveAttribute("i");
    EXPECT_EQ(root.Children()[5].GetAttribute("i"), "5");
    EXPECT_EQ(root.Children()[6].Attributes().size(), 1u);
  }
  EXPECT_EQ(kept[0].GetAttribute("i"), "0");
  EXPECT_EQ(kept[0].GetAttribute("long"), std::string(30, 'x'));
  EXPECT_EQ(kept[1].GetAttribute("i"), "1500");
  EXPECT_EQ(kept[2].GetAttribute("i"), "2999");
  EXPECT_EQ(kept[2].GetAttribute("long"), std::string(30, 'x'));
}

TEST(XmlAttributeListTest, LargeSequencesLiveInBlocksOfTheirOwn) {
  std::vector<int, XmlAllocator<int>> numbers;
  const size_t count = 3 * xml_storage::kLargeBlock / sizeof(int);
  numbers.resize(count, 7);
  numbers.back() = 8;
  numbers.resize(10);
  numbers.shrink_to_fit();
  EXPECT_EQ(numbers[9], 7);
  numbers.resize(count + 1, 9);
  EXPECT_EQ(numbers.back(), 9);
}

}  // namespace
}  // namespace lanprobe
