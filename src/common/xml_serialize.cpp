// Saving XML elements and attributes to object streams and restoring them.
#include <string>
#include <utility>
#include <vector>

#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/xml_object.h"

namespace lanprobe {

namespace {

const PersistentRegistrar<XmlAttribute> attributeRegistrar;
const PersistentRegistrar<XmlObject> objectRegistrar;

// Each element of a container is at least this many bytes in the stream.
constexpr uint64_t kMinTextSize = 4;    // its length
constexpr uint64_t kMinObjectSize = 5;  // a tag and an index

// As ptstream::TransferValues writes a vector: the count, then each element.
template <class List>
void WriteValues(ptstream& stream, List& list) {
  uint64_t count = list.size();
  stream.TransferCount(count, kMinObjectSize);
  for (auto& element : list) stream.TransferValue(element);
}

}  // namespace

void XmlAttribute::Serialize(ptstream& stream) {
  stream.Transfer(name);
  stream.Transfer(value);
}

void XmlObject::Serialize(ptstream& stream) {
  if (stream.IsWriting()) {
    stream.Transfer(name);
    stream.Transfer(value);
    // A child's parent is the element being written around it. A subtree saved
    // without its parent is saved as a root, rather than dragging the parent in.
    XmlObject* parent = parent_ != nullptr && parent_ == stream.Enclosing() ? parent_ : nullptr;
    stream.TransferLink(parent);
    uint32_t depth = depth_;
    stream.Transfer(depth);
    WriteValues(stream, attributes_);
    const std::span<const XmlAttribute> declaration = Declaration();
    uint64_t count = declaration.size();
    stream.TransferCount(count, kMinObjectSize);
    // Writing leaves the attribute as it is; the stored one is passed so that its
    // address stays unique in the stream for the stream's whole life.
    for (const XmlAttribute& attribute : declaration) {
      stream.TransferValue(const_cast<XmlAttribute&>(attribute));
    }
    count = Instructions().size();
    stream.TransferCount(count, kMinTextSize);
    for (std::string instruction : Instructions()) stream.Transfer(instruction);
    WriteValues(stream, children_);
    return;
  }

  // The tree is rebuilt through the same operations as any other tree, so that
  // parent links and depths follow from where each element lands.
  Clear();
  stream.Transfer(name);
  stream.Transfer(value);
  XmlObject* parent = nullptr;
  stream.TransferLink(parent);
  if (parent != nullptr && parent != stream.Enclosing()) {
    throw StreamError("XML element linked to an element other than its parent.");
  }
  uint32_t depth = 0;
  stream.Transfer(depth);  // follows from the place the element is attached to
  // Set ahead, so that attaching the children below need not re-level them.
  if (parent != nullptr) depth_ = parent->depth_ + 1;
  uint64_t attributeCount = 0;
  stream.TransferCount(attributeCount, kMinObjectSize);
  for (uint64_t i = 0; i < attributeCount; ++i) stream.TransferValue(attributes_.emplace_back());
  std::vector<XmlAttribute> declaration;
  stream.TransferValues(declaration);
  for (const XmlAttribute& attribute : declaration) SetDeclaration(attribute.name, attribute.value);
  uint64_t count = 0;
  stream.TransferCount(count, kMinTextSize);
  for (uint64_t i = 0; i < count; ++i) {
    std::string instruction;
    stream.Transfer(instruction);
    AddInstruction(std::move(instruction));
  }
  stream.TransferCount(count, kMinObjectSize);
  for (uint64_t i = 0; i < count; ++i) {
    XmlObject child;
    stream.TransferValue(child);
    AddChild(std::move(child));
  }
}

}  // namespace lanprobe
