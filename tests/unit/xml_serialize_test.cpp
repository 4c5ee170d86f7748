// Tests of saving XML elements and attributes to object streams and restoring them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "common/object_stream.h"
#include "common/xml_object.h"

namespace lanprobe {
namespace {

// Builds expected stream bytes by hand: integers are little-endian, and text is a 32-bit length
// followed by its bytes.
class Bytes {
 public:
  Bytes& Byte(uint8_t value) {
    data_.push_back(static_cast<char>(value));
    return *this;
  }
  Bytes& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes& U64(uint64_t value) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes& Text(std::string_view text) {
    U32(static_cast<uint32_t>(text.size()));
    data_.append(text);
    return *this;
  }
  // A new object is tag byte 3, its index, its class name, then a 32-bit zero.
  Bytes& New(uint32_t index, std::string_view className) {
    return Byte(3).U32(index).Text(className).U32(0);
  }
  // A reference to an object already written is tag byte 1 followed by that object's index.
  Bytes& Ref(uint32_t index) { return Byte(1).U32(index); }
  Bytes& Attribute(uint32_t index, std::string_view name, std::string_view value) {
    return New(index, "XmlAttribute").Text(name).Text(value);
  }
  /// An element's fields up to its attributes.
  Bytes& Element(uint32_t index, std::string_view name) {
    // Only the element's name and an empty value are written here; callers append the parent,
    // depth and counted lists.
    return New(index, "XmlObject").Text(name).Text("");
  }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

std::string Write(const Persistent& object) {
  std::ostringstream out;
  optstream stream(out);
  stream.WriteObject(&object);
  return out.str();
}

// The stream must be read to its end. Ownership moves from the Persistent pointer only after the
// cast succeeds, so an object of another class is still freed by `read`.
std::unique_ptr<XmlObject> Read(const std::string& bytes) {
  std::istringstream in(bytes);
  iptstream stream(in);
  std::unique_ptr<Persistent> read = stream.ReadObject();
  EXPECT_TRUE(stream.AtEnd());
  auto* element = dynamic_cast<XmlObject*>(read.get());
  if (element == nullptr) return nullptr;
  static_cast<void>(read.release());
  return std::unique_ptr<XmlObject>(element);
}

// Returns the StreamError message, or "" when reading succeeds; the object that was read is
// discarded.
std::string ReadError(const std::string& bytes) {
  std::istringstream in(bytes);
  iptstream stream(in);
  try {
    stream.ReadObject();
  } catch (const StreamError& error) {
    return error.what();
  }
  return "";
}

/// <?xml version="1.0" encoding="UTF-8"?> <?style a?> <?style b?>
/// <result status="passed" time="3"><device name="eth0"><test>link<log>ok</log></test></device>
/// <device name="eth1"/></result>
XmlObject MakeDocument() {
  XmlObject root;
  root.name = "result";
  root.SetDeclaration("version", "1.0");
  root.SetDeclaration("encoding", "UTF-8");
  root.AddInstruction("<?style a?>");
  root.AddInstruction("<?style b?>");
  root.SetAttribute("status", "passed");
  root.SetAttribute("time", "3");
  XmlObject device;
  device.name = "device";
  device.SetAttribute("name", "eth0");
  XmlObject test;
  test.name = "test";
  test.value = "link";
  XmlObject log;
  log.name = "log";
  log.value = "ok";
  test.AddChild(log);
  device.AddChild(test);
  root.AddChild(device);
  // The same local is cleared and filled again to build the second device.
  device.Clear();
  device.name = "device";
  device.SetAttribute("name", "eth1");
  root.AddChild(device);
  return root;
}

/// Same content as `expected`, linked to `parent` at `depth`, all the way down.
void ExpectSameTree(const XmlObject& actual, const XmlObject& expected, const XmlObject* parent,
                    uint32_t depth) {
  // Recurses through both trees, expecting each read child to link to the read parent passed in,
  // at one more depth.
  SCOPED_TRACE(expected.name);
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.value, expected.value);
  EXPECT_EQ(actual.Parent(), parent);
  EXPECT_EQ(actual.Depth(), depth);
  ASSERT_EQ(actual.Attributes().size(), expected.Attributes().size());
  for (size_t i = 0; i < actual.Attributes().size(); ++i) {
    EXPECT_EQ(actual.Attributes()[i].name, expected.Attributes()[i].name);
    EXPECT_EQ(actual.Attributes()[i].value, expected.Attributes()[i].value);
  }
  ASSERT_EQ(actual.Declaration().size(), expected.Declaration().size());
  for (size_t i = 0; i < actual.Declaration().size(); ++i) {
    EXPECT_EQ(actual.Declaration()[i].name, expected.Declaration()[i].name);
    EXPECT_EQ(actual.Declaration()[i].value, expected.Declaration()[i].value);
  }
  EXPECT_EQ(actual.Instructions(), expected.Instructions());
  ASSERT_EQ(actual.Children().size(), expected.Children().size());
  for (size_t i = 0; i < actual.Children().size(); ++i) {
    ExpectSameTree(actual.Children()[i], expected.Children()[i], &actual, depth + 1);
  }
}

TEST(XmlSerializeTest, AttributeIsNameThenValue) {
  XmlAttribute attribute("version", "1.0");
  EXPECT_EQ(Write(attribute), Bytes().Attribute(0, "version", "1.0").str());
}

TEST(XmlSerializeTest, ElementFieldsInOrderWithTheParentAsReference) {
  XmlObject root;
  root.name = "a";
  root.value = "t";
  root.SetAttribute("x", "1");
  XmlObject child;
  child.name = "b";
  root.AddChild(child);
  // Element layout: header, name, value, parent (byte 0 for none, otherwise a reference), depth,
  // then four lists, each a 64-bit count followed by its items: attributes, declaration,
  // instructions, children. Child b is object 2 because the attribute took index 1, and its parent
  // is Ref(0).
  const std::string expected = Bytes()
                                   .New(0, "XmlObject")
                                   .Text("a")
                                   .Text("t")
                                   .Byte(0)  // no parent
                                   .U32(0)   // depth
                                   .U64(1)
                                   .Attribute(1, "x", "1")
                                   .U64(0)  // declaration
                                   .U64(0)  // instructions
                                   .U64(1)
                                   .Element(2, "b")
                                   .Ref(0)  // parent
                                   .U32(1)
                                   .U64(0)
                                   .U64(0)
                                   .U64(0)
                                   .U64(0)
                                   .str();
  EXPECT_EQ(Write(root), expected);
}

TEST(XmlSerializeTest, DocumentRoundTripsWithParentLinksAndDepths) {
  const XmlObject document = MakeDocument();
  std::unique_ptr<XmlObject> read = Read(Write(document));
  ASSERT_NE(read, nullptr);
  ExpectSameTree(*read, document, nullptr, 0);
  EXPECT_EQ(read->GetDeclaration("encoding"), "UTF-8");
}

TEST(XmlSerializeTest, DetachedSubtreeIsSavedAsARoot) {
  const XmlObject document = MakeDocument();
  const XmlObject& device = document.Children()[0];
  ASSERT_EQ(device.Depth(), 1u);
  const std::string bytes = Write(device);
  // Writing a child does not pull in its parent, so the root's name "result" must not appear. The
  // copy read back is a root with no parent and depth 0.
  EXPECT_EQ(bytes.find("result"), std::string::npos) << "the parent was written too";

  std::unique_ptr<XmlObject> read = Read(bytes);
  ASSERT_NE(read, nullptr);
  ExpectSameTree(*read, device, nullptr, 0);
}

TEST(XmlSerializeTest, DeepestReadableDocumentKeepsItsDepths) {
  // Every level is one object; the deepest element's attribute is one more.
  const uint32_t levels = static_cast<uint32_t>(kMaxObjectNesting) - 1;
  XmlObject chain;
  chain.name = "bottom";
  chain.SetAttribute("level", std::to_string(levels - 1));
  // The chain is built from the bottom up by moving each chain into a new holder, which gives
  // `levels` elements with "bottom" deepest.
  for (uint32_t level = levels - 1; level > 0; --level) {
    XmlObject holder;
    holder.name = "level";
    holder.AddChild(std::move(chain));
    chain = std::move(holder);
  }
  std::unique_ptr<XmlObject> read = Read(Write(chain));
  ASSERT_NE(read, nullptr);
  const XmlObject* element = read.get();
  // Walking down the tree that was read checks each element's depth and each child's parent link.
  for (uint32_t level = 0; level + 1 < levels; ++level) {
    ASSERT_EQ(element->Depth(), level);
    ASSERT_EQ(element->Children().size(), 1u);
    ASSERT_EQ(element->Children()[0].Parent(), element);
    element = &element->Children()[0];
  }
  EXPECT_EQ(element->name, "bottom");
  EXPECT_EQ(element->Depth(), levels - 1);

  // One more level on top passes the object nesting limit, so writing it throws.
  XmlObject deeper;
  deeper.name = "top";
  deeper.AddChild(std::move(chain));
  std::ostringstream out;
  optstream stream(out);
  EXPECT_THROW(stream.WriteObject(&deeper), StreamError);
}

// Each hand-built stream breaks one rule, and the read must fail with the message shown. The first
// case's child references itself as its parent, and the second's root names a new element as its
// parent. The count of 2^62 instructions is reported as a stream shorter than announced.
TEST(XmlSerializeTest, HostileElementsRaise) {
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"child linked to itself",
       Bytes()
           .Element(0, "a")
           .Byte(0)
           .U32(0)
           .U64(0)
           .U64(0)
           .U64(0)
           .U64(1)
           .Element(1, "b")
           .Ref(1)
           .str(),
       "XML element linked to an element other than its parent."},
      {"root linked to another element",
       Bytes().Element(0, "a").Element(1, "b").Byte(0).U32(0).U64(0).U64(0).U64(0).U64(0).str(),
       "XML element linked to an element other than its parent."},
      {"element as its own child",
       Bytes().Element(0, "a").Byte(0).U32(0).U64(0).U64(0).U64(0).U64(1).Ref(0).str(),
       "Object still being read where a value was expected."},
      {"attribute as a child",
       Bytes()
           .Element(0, "a")
           .Byte(0)
           .U32(0)
           .U64(0)
           .U64(0)
           .U64(0)
           .U64(1)
           .Attribute(1, "x", "")
           .str(),
       "Object of class XmlAttribute where another class was expected."},
      {"element as an attribute",
       Bytes()
           .Element(0, "a")
           .Byte(0)
           .U32(0)
           .U64(1)
           .Element(1, "b")
           .Byte(0)
           .U32(0)
           .U64(0)
           .U64(0)
           .U64(0)
           .U64(0)
           .str(),
       "Object of class XmlObject where another class was expected."},
      {"huge instruction count",
       Bytes().Element(0, "a").Byte(0).U32(0).U64(0).U64(0).U64(1ull << 62).str(),
       "Stream ends before the announced length."},
  };
  for (const auto& hostile : cases) {
    EXPECT_EQ(ReadError(hostile.bytes), hostile.error) << hostile.what;
  }
}

TEST(XmlSerializeTest, DamagedDocumentsRaiseOrReadButNeverCrash) {
  const std::string bytes = Write(MakeDocument());
  // Every strict prefix of a valid stream must fail with a message.
  for (size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_NE(ReadError(bytes.substr(0, size)), "") << "cut at " << size;
  }
  // Bytes 1 and 3 are the reference and new-object tags and 0 is the empty parent byte. Every
  // single-byte change may either fail or read, and the result is not checked.
  const uint8_t replacements[] = {0x00, 0x01, 0x03, 0xFF};
  for (size_t position = 0; position < bytes.size(); ++position) {
    for (uint8_t replacement : replacements) {
      std::string corrupted = bytes;
      corrupted[position] = static_cast<char>(replacement);
      ReadError(corrupted);
    }
  }
}

}  // namespace
}  // namespace lanprobe
