// Tests of the binary object streams: encodings, shared objects, ownership and hostile input.
#include "common/object_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "common/persistence_factory.h"

namespace lanprobe {
namespace {

// Minimal persistent class with one string field, used as a linked, owned or by-value object in
// the tests below; Serialize both writes and reads the field, depending on which ptstream it gets.
class Leaf : public Persistent {
 public:
  Leaf() = default;
  explicit Leaf(std::string content) : text(std::move(content)) {}
  std::string text;

  // On the wire the text is a 32-bit little-endian length followed by the raw bytes, so "x" costs
  // five bytes.
  void Serialize(ptstream& stream) override { stream.Transfer(text); }
  // Copies only from another Leaf; for any other class it returns nullptr and leaves text
  // unchanged.
  Persistent* Assign(const Persistent& other) override {
    const auto* leaf = dynamic_cast<const Leaf*>(&other);
    if (leaf == nullptr) return nullptr;
    text = leaf->text;
    return this;
  }
  // This name is written into the stream and looked up case-sensitively on reading, so the hostile
  // cases below that spell it in other case fail as unregistered.
  const char* ClassName() const override { return "ObjectStreamTestLeaf"; }
  std::unique_ptr<Persistent> Clone() const override { return std::make_unique<Leaf>(*this); }
};

/// Every kind of field a persistent class can have.
class Node : public Persistent {
 public:
  std::string name;
  int32_t number = 0;
  uint32_t count = 0;
  bool flag = false;
  uint64_t big = 0;
  Node* link = nullptr;
  std::unique_ptr<Leaf> extra;
  std::vector<Leaf> leaves;
  std::vector<std::unique_ptr<Node>> children;

  // The order of these transfers fixes the byte layout that Bytes::NodeHead and Bytes::EmptyNode
  // rebuild by hand: name, number, count, flag byte, 64-bit big, link, owned extra, a 64-bit count
  // of leaves, then a 64-bit count of children.
  void Serialize(ptstream& stream) override {
    stream.Transfer(name);
    stream.Transfer(number);
    stream.Transfer(count);
    stream.Transfer(flag);
    stream.Transfer(big);
    // A link is a null tag, a reference to an index read earlier, or a new object; reading it must
    // yield a Node, else the wrong-class error.
    stream.TransferLink(link);
    // An owned pointer must be a new object in the stream; a reference to one already read is
    // refused.
    stream.TransferOwned(extra);
    // Each value must be a Leaf that is neither null, still being read, already taken as a value,
    // nor owned elsewhere.
    stream.TransferValues(leaves);
    stream.TransferOwnedList(children);
  }
  Persistent* Assign(const Persistent&) override { return nullptr; }
  const char* ClassName() const override { return "ObjectStreamTestNode"; }
  std::unique_ptr<Persistent> Clone() const override { return nullptr; }

  // The returned reference stays valid as more children are added, because the vector holds
  // unique_ptrs and moving them does not move the nodes.
  Node& AddChild(std::string childName) {
    children.push_back(std::make_unique<Node>());
    children.back()->name = std::move(childName);
    return *children.back();
  }
};

/// Two links that may name one object.
class Pair : public Persistent {
 public:
  Leaf* first = nullptr;
  Leaf* second = nullptr;

  void Serialize(ptstream& stream) override {
    stream.TransferLink(first);
    stream.TransferLink(second);
  }
  Persistent* Assign(const Persistent&) override { return nullptr; }
  const char* ClassName() const override { return "ObjectStreamTestPair"; }
  std::unique_ptr<Persistent> Clone() const override { return std::make_unique<Pair>(*this); }
};

// Registering each class by its ClassName lets ReadObject construct it from the name in the
// stream; a name with no registrar raises the unregistered-class error.
const PersistentRegistrar<Leaf> leafRegistrar;
const PersistentRegistrar<Node> nodeRegistrar;
const PersistentRegistrar<Pair> pairRegistrar;

/// Builds a stream byte by byte.
class Bytes {
 public:
  // Builds expected or hand-made streams so tests can compare bytes exactly or feed malformed
  // input.
  Bytes& Byte(uint8_t value) {
    data_.push_back(static_cast<char>(value));
    return *this;
  }
  Bytes& U32(uint32_t value) {
    // Least significant byte first: 0x01020304 gives 04 03 02 01.
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes& U64(uint64_t value) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes& Raw(std::string_view bytes) {
    data_.append(bytes);
    return *this;
  }
  // Length prefix then bytes: "eth0" gives 04 00 00 00 followed by the four characters.
  Bytes& Text(std::string_view text) { return U32(static_cast<uint32_t>(text.size())).Raw(text); }
  /// Tag 3 with index, class name and version 0.
  Bytes& New(uint32_t index, std::string_view className) {
    // Index, class name and version follow tag 3, before the object's own fields.
    return Byte(3).U32(index).Text(className).U32(0);
  }
  // Tag 1 refers back to the object written under `index`; tag 0 is null, and tag 2 is refused.
  Bytes& Ref(uint32_t index) { return Byte(1).U32(index); }
  Bytes& NewLeaf(uint32_t index, std::string_view text) {
    return New(index, "ObjectStreamTestLeaf").Text(text);
  }
  /// A node's plain fields, up to its link.
  Bytes& NodeHead(uint32_t index, std::string_view name) {
    // Zeros for number, count, flag and big, so only the name varies.
    return New(index, "ObjectStreamTestNode").Text(name).U32(0).U32(0).Byte(0).U64(0);
  }
  /// A node with nothing but a name.
  Bytes& EmptyNode(uint32_t index, std::string_view name) {
    // Null link, null extra, zero leaves and zero children complete the node.
    return NodeHead(index, name).Byte(0).Byte(0).U64(0).U64(0);
  }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

// The optstream is still alive when out.str() is taken, so everything WriteObject emitted must
// already be in `out`.
std::string Write(const Persistent* object) {
  std::ostringstream out;
  optstream stream(out);
  stream.WriteObject(object);
  return out.str();
}

// Hands back ownership only when the object read has type T; otherwise `read` deletes it on return
// and the caller sees nullptr.
template <class T>
std::unique_ptr<T> ReadAs(iptstream& stream) {
  std::unique_ptr<Persistent> read = stream.ReadObject();
  auto* typed = dynamic_cast<T*>(read.get());
  if (typed == nullptr) return nullptr;
  // Release before rewrapping so the object is not deleted by both pointers.
  static_cast<void>(read.release());
  return std::unique_ptr<T>(typed);
}

/// The StreamError text that reading `bytes` raises, or "" when it reads.
std::string ReadError(const std::string& bytes) {
  std::istringstream in(bytes);
  iptstream stream(in);
  // Only StreamError is caught; any other exception escapes and fails the test.
  try {
    stream.ReadObject();
  } catch (const StreamError& error) {
    return error.what();
  }
  return "";
}

/// An input stream that cannot seek, like a pipe.
class PipeBuffer : public std::streambuf {
 public:
  // The whole string is the get area, and since seekoff is not overridden, std::streambuf's
  // default makes every seek fail.
  explicit PipeBuffer(std::string bytes) : bytes_(std::move(bytes)) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

 private:
  std::string bytes_;
};

TEST(ObjectStreamTest, EncodesNumbersTextsAndFlagsLittleEndian) {
  std::ostringstream out;
  {
    optstream stream(out);
    bool flag = true;
    uint32_t number = 0x01020304;
    int32_t negative = -2;
    uint64_t wide = 0x0102030405060708;
    std::string text = "eth0";
    uint64_t count = 3;
    stream.Transfer(flag);
    stream.Transfer(number);
    stream.Transfer(negative);
    stream.Transfer(wide);
    stream.Transfer(text);
    stream.TransferCount(count);
    stream.Transfer(number);  // a count must fit in the rest of the stream
  }
  // The bool is one byte, -2 is FE FF FF FF in two's complement, and the count takes eight bytes
  // although it holds 3.
  const std::string expected = Bytes()
                                   .Byte(1)
                                   .Raw("\x04\x03\x02\x01")
                                   .Raw("\xFE\xFF\xFF\xFF")
                                   .Raw("\x08\x07\x06\x05\x04\x03\x02\x01")
                                   .Raw(std::string_view("\x04\x00\x00\x00"
                                                         "eth0",
                                                         8))
                                   .U64(3)
                                   .U32(0x01020304)
                                   .str();
  ASSERT_EQ(out.str(), expected);

  std::istringstream in(expected);
  iptstream stream(in);
  bool flag = false;
  uint32_t number = 0;
  int32_t negative = 0;
  uint64_t wide = 0;
  std::string text;
  uint64_t count = 0;
  stream.Transfer(flag);
  stream.Transfer(number);
  stream.Transfer(negative);
  stream.Transfer(wide);
  stream.Transfer(text);
  // The count and the trailing number are still unread here.
  EXPECT_FALSE(stream.AtEnd());
  stream.TransferCount(count);
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 0x01020304u);
  EXPECT_EQ(negative, -2);
  EXPECT_EQ(wide, 0x0102030405060708u);
  EXPECT_EQ(text, "eth0");
  EXPECT_EQ(count, 3u);
  stream.Transfer(number);
  EXPECT_TRUE(stream.AtEnd());
}

// A null object is just tag 0.
TEST(ObjectStreamTest, NullPointerCostsOneByte) {
  const std::string bytes = Write(nullptr);
  ASSERT_EQ(bytes, std::string(1, '\0'));
  std::istringstream in(bytes);
  iptstream stream(in);
  EXPECT_EQ(stream.ReadObject(), nullptr);
  EXPECT_TRUE(stream.AtEnd());
}

TEST(ObjectStreamTest, SharedObjectIsWrittenOnceAndRestoredOnce) {
  Leaf leaf("x");
  Pair pair;
  pair.first = &leaf;
  pair.second = &leaf;
  const std::string bytes = Write(&pair);
  // The pair takes index 0 and the leaf index 1; the second link repeats only tag 1 and index 1.
  EXPECT_EQ(bytes, Bytes().New(0, "ObjectStreamTestPair").NewLeaf(1, "x").Ref(1).str());

  std::istringstream in(bytes);
  iptstream stream(in);
  auto read = ReadAs<Pair>(stream);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->first, nullptr);
  EXPECT_EQ(read->first, read->second);
  // Reading allocates a fresh leaf shared by both links rather than restoring the original
  // address.
  EXPECT_NE(read->first, &leaf);
  EXPECT_EQ(read->first->text, "x");
  EXPECT_TRUE(stream.AtEnd());
}

/// root(extra, two leaves) -> first (links root), second (links first).
std::unique_ptr<Node> MakeGraph() {
  auto root = std::make_unique<Node>();
  root->name = "component";
  root->number = -7;
  root->count = 42;
  root->flag = true;
  // 2^40 needs more than 32 bits and so checks the 64-bit encoding.
  root->big = 1ull << 40;
  root->extra = std::make_unique<Leaf>("extra");
  // The empty text checks a zero-length string round-trips as a value.
  root->leaves = {Leaf("a"), Leaf("")};
  Node& first = root->AddChild("eth0");
  Node& second = root->AddChild("eth1");
  first.link = root.get();
  second.link = &first;
  return root;
}

// The graph is destroyed on return; only its bytes remain.
std::string GraphBytes() {
  auto root = MakeGraph();
  return Write(root.get());
}

TEST(ObjectStreamTest, RoundTripsAnObjectGraphWithBackLinks) {
  const std::string bytes = GraphBytes();
  std::istringstream in(bytes);
  iptstream stream(in);
  auto root = ReadAs<Node>(stream);
  EXPECT_TRUE(stream.AtEnd());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "component");
  EXPECT_EQ(root->number, -7);
  EXPECT_EQ(root->count, 42u);
  EXPECT_TRUE(root->flag);
  EXPECT_EQ(root->big, 1ull << 40);
  EXPECT_EQ(root->link, nullptr);
  ASSERT_NE(root->extra, nullptr);
  EXPECT_EQ(root->extra->text, "extra");
  ASSERT_EQ(root->leaves.size(), 2u);
  EXPECT_EQ(root->leaves[0].text, "a");
  EXPECT_EQ(root->leaves[1].text, "");
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0]->name, "eth0");
  EXPECT_EQ(root->children[1]->name, "eth1");
  // Back links resolve to the newly read objects, not to the destroyed originals.
  EXPECT_EQ(root->children[0]->link, root.get());
  EXPECT_EQ(root->children[1]->link, root->children[0].get());
}

TEST(ObjectStreamTest, ReadsAStreamThatCannotSeek) {
  const std::string bytes = GraphBytes();
  PipeBuffer pipe(bytes);
  std::istream in(&pipe);
  iptstream stream(in);
  auto root = ReadAs<Node>(stream);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->children.size(), 2u);
  EXPECT_TRUE(stream.AtEnd());

  // Dropping the last byte must still raise when the stream cannot learn its length by seeking.
  PipeBuffer truncated(bytes.substr(0, bytes.size() - 1));
  std::istream truncatedIn(&truncated);
  iptstream truncatedStream(truncatedIn);
  EXPECT_THROW(truncatedStream.ReadObject(), StreamError);
}

TEST(ObjectStreamTest, ReadsFromTheStreamsCurrentPosition) {
  const std::string bytes = "junk" + GraphBytes();
  std::istringstream in(bytes);
  // The reader must start at the current position, past the four junk bytes, rather than rewinding
  // to the start.
  in.seekg(4);
  iptstream stream(in);
  EXPECT_NE(ReadAs<Node>(stream), nullptr);
  EXPECT_TRUE(stream.AtEnd());
}

// One malformed stream: a label for failure output, its bytes, and the exact StreamError text
// expected.
struct HostileCase {
  const char* what;
  std::string bytes;
  std::string error;
};

TEST(ObjectStreamTest, HostileStreamsRaiseCleanly) {
  const std::string unknownClass = "Attempting to stream unregistered class: ";
  const std::string shortLength = "Stream ends before the announced length.";
  const std::string wrongLeaf =
      "Object of class ObjectStreamTestNode where another class was expected.";
  const std::string wrongNode =
      "Object of class ObjectStreamTestLeaf where another class was expected.";
  // Examples: "huge count" announces 2^64-1 children with no bytes left; "count just beyond the
  // rest" announces two children with one byte left; "index used twice" reuses the node's index 0
  // for its extra; "owner of itself" lists index 0 as its own child.
  const HostileCase cases[] = {
      {"empty stream", "", "Unexpected end of stream."},
      {"tag 2", Bytes().Byte(2).U32(0).str(), "Invalid byte value"},
      {"tag 255", Bytes().Byte(255).str(), "Invalid byte value"},
      {"unknown index", Bytes().NodeHead(0, "n").Ref(7).str(), "Indexed object not found."},
      {"unregistered class", Bytes().New(0, "NoSuchClass").str(), unknownClass + "NoSuchClass"},
      {"class name in other case", Bytes().New(0, "objectstreamtestleaf").Text("x").str(),
       unknownClass + "objectstreamtestleaf"},
      {"later class version", Bytes().Byte(3).U32(0).Text("ObjectStreamTestLeaf").U32(1).str(),
       "Unsupported version 1 of class ObjectStreamTestLeaf"},
      {"text longer than the stream",
       Bytes().New(0, "ObjectStreamTestLeaf").U32(10).Raw("abc").str(), shortLength},
      {"huge text length", Bytes().New(0, "ObjectStreamTestLeaf").U32(0xFFFFFFFF).str(),
       shortLength},
      {"huge class name length", Bytes().Byte(3).U32(0).U32(0xFFFFFFF0).str(), shortLength},
      {"huge count", Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(0xFFFFFFFFFFFFFFFF).str(),
       shortLength},
      {"count just beyond the rest",
       Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(0).U64(2).Byte(0).str(), shortLength},
      {"number cut short", Bytes().Byte(3).Byte(0).Byte(0).str(), "Unexpected end of stream."},
      {"flag not 0 or 1",
       Bytes().New(0, "ObjectStreamTestNode").Text("n").U32(0).U32(0).Byte(2).str(),
       "Invalid byte value"},
      {"reference at the top", Bytes().Ref(0).str(), "Indexed object not found."},
      {"reference in an owned list",
       Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(0).U64(2).EmptyNode(1, "c").Ref(1).str(),
       "Object already read where a new owned object was expected."},
      {"owned object linked before", Bytes().NodeHead(0, "n").EmptyNode(1, "c").Ref(1).str(),
       "Object already read where a new owned object was expected."},
      {"owner of itself", Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(0).U64(1).Ref(0).str(),
       "Object already read where a new owned object was expected."},
      {"index used twice", Bytes().NodeHead(0, "n").Byte(0).NewLeaf(0, "x").str(),
       "Object index already in use."},
      {"value that is still being read",
       Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(1).Ref(0).str(),
       "Object still being read where a value was expected."},
      {"one value taken twice",
       Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(2).NewLeaf(1, "a").Ref(1).str(),
       "Object already taken where a value was expected."},
      {"value taken from an owned object",
       Bytes().NodeHead(0, "n").Byte(0).NewLeaf(1, "a").U64(1).Ref(1).str(),
       "Object already taken where a value was expected."},
      {"null value", Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(1).Byte(0).Raw("more").str(),
       "Null object where a value was expected."},
      {"wrong class owned", Bytes().NodeHead(0, "n").Byte(0).EmptyNode(1, "c").str(), wrongLeaf},
      {"wrong class linked", Bytes().NodeHead(0, "n").NewLeaf(1, "x").str(), wrongNode},
      {"wrong class as value",
       Bytes().NodeHead(0, "n").Byte(0).Byte(0).U64(1).EmptyNode(1, "c").str(), wrongLeaf},
  };
  // A stream that reads without error gives "" and so fails its case just as a different message
  // would.
  for (const HostileCase& hostile : cases) {
    EXPECT_EQ(ReadError(hostile.bytes), hostile.error) << hostile.what;
  }
}

/// `depth` nodes, each the only child of the one before.
std::string NestedNodes(uint32_t depth) {
  // Each node lists one child except the last, and that child's bytes come next with the following
  // index; for depth 2 that is node 0 with children count 1, then node 1 with children count 0.
  Bytes bytes;
  for (uint32_t i = 0; i < depth; ++i) {
    bytes.NodeHead(i, "n").Byte(0).Byte(0).U64(0).U64(i + 1 < depth ? 1 : 0);
  }
  return bytes.str();
}

TEST(ObjectStreamTest, NestingIsBoundedBothWays) {
  // Exactly the limit reads; one more level, or far more, raises the same error.
  EXPECT_EQ(ReadError(NestedNodes(kMaxObjectNesting)), "");
  EXPECT_EQ(ReadError(NestedNodes(kMaxObjectNesting + 1)), "Objects nested too deeply.");
  EXPECT_EQ(ReadError(NestedNodes(20000)), "Objects nested too deeply.");

  // Writing refuses what reading would refuse, so a saved stream always reads back.
  Node root;
  Node* last = &root;
  // The root plus kMaxObjectNesting-1 descendants make exactly kMaxObjectNesting levels.
  for (size_t i = 1; i < kMaxObjectNesting; ++i) last = &last->AddChild("n");
  EXPECT_EQ(ReadError(Write(&root)), "");
  // This makes kMaxObjectNesting+1 levels, which writing must refuse.
  last->AddChild("one too deep");
  std::ostringstream out;
  optstream stream(out);
  try {
    stream.WriteObject(&root);
    // Reached only if WriteObject returns normally.
    ADD_FAILURE() << "writing did not raise";
  } catch (const StreamError& error) {
    EXPECT_STREQ(error.what(), "Objects nested too deeply.");
  }
}

TEST(ObjectStreamTest, EveryTruncationRaises) {
  const std::string bytes = GraphBytes();
  ASSERT_EQ(ReadError(bytes), "");
  // Every proper prefix, the empty one included, must raise rather than return a partial graph.
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::istringstream in(bytes.substr(0, size));
    iptstream stream(in);
    EXPECT_THROW(stream.ReadObject(), StreamError) << "cut at " << size;
  }
}

TEST(ObjectStreamTest, CorruptedBytesRaiseOrReadButNeverCrash) {
  const std::string bytes = GraphBytes();
  // The first four values are the tag bytes seen above, so corruptions can turn a field into a
  // null, a reference, an invalid tag or a new object.
  const uint8_t replacements[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0xFF};
  for (size_t position = 0; position < bytes.size(); ++position) {
    for (uint8_t replacement : replacements) {
      std::string corrupted = bytes;
      corrupted[position] = static_cast<char>(replacement);
      std::istringstream in(corrupted);
      iptstream stream(in);
      try {
        // The result is discarded and freed; only an exception other than StreamError, or a crash,
        // fails the test.
        stream.ReadObject();
      } catch (const StreamError&) {
      }
    }
  }
}

TEST(ObjectStreamTest, WritingToAFailedStreamRaises) {
  std::ostringstream out;
  // The stream is already failed before optstream wraps it, so the first write must raise.
  out.setstate(std::ios::badbit);
  optstream stream(out);
  Leaf leaf("x");
  EXPECT_THROW(stream.WriteObject(&leaf), StreamError);
}

}  // namespace
}  // namespace lanprobe
