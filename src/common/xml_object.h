// In-memory XML tree: elements with attributes, one text and child elements,
// all held by value in document order; names compare ignoring ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/persistent.h"
#include "common/xml_attribute.h"
#include "common/xml_attribute_list.h"
#include "common/xml_storage.h"

namespace lanprobe {

/// Malformed XML text; the message starts "XML Parsing Error (line ".
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class XmlObject final : public Persistent {
 public:
  XmlObject();
  /// Parses the first element of `text`; raises ParseError on malformed text.
  explicit XmlObject(std::string_view text);
  /// Deep copies; the copy is a root (no parent, depth 0).
  XmlObject(const XmlObject& other);
  /// Deep copies into this element. An element attached to a parent keeps its
  /// place (parent link and depth; the copied subtree is re-levelled below it);
  /// a detached element becomes a root.
  XmlObject& operator=(const XmlObject& other);
  /// Moves keep the subtree's parent links pointing at the new location; the
  /// moved element keeps its parent link and depth (a relocation).
  XmlObject(XmlObject&& other) noexcept;
  /// As the copy assignment for an attached element; a detached element stays
  /// detached and takes over the other's depth.
  XmlObject& operator=(XmlObject&& other) noexcept;
  ~XmlObject() override;

  std::string name;   ///< element name; empty for a nameless container
  std::string value;  ///< the element's text, decoded

  XmlObject* Parent() const { return parent_; }
  uint32_t Depth() const { return depth_; }

  // --- content ---
  void Clear();
  bool IsEmpty() const;
  /// 0 when the name equals `other` ignoring case.
  int NameIs(std::string_view other) const;
  /// where 0: before the current text; 1: after it; anything else: no change.
  void AppendText(std::string_view text, int where);
  /// The text becomes `number` in base 8, 10 or 16, without prefix.
  void SetNumber(long long number, int base);
  /// The text becomes `number` with 6 significant digits.
  void SetNumber(double number);

  // --- attributes ---
  std::span<const XmlAttribute> Attributes() const { return attributes_; }
  /// Cuts the value at its first invalid text character, then replaces the
  /// attribute of that name (keeping its place) or appends it.
  XmlAttribute& SetAttribute(std::string_view attributeName, std::string_view attributeValue);
  XmlAttribute* FindAttribute(std::string_view attributeName);
  const XmlAttribute* FindAttribute(std::string_view attributeName) const;
  std::string GetAttribute(std::string_view attributeName, std::string_view fallback = {}) const;
  /// -1 when absent, else the case-insensitive comparison of the value with `text`.
  int CompareAttribute(std::string_view attributeName, std::string_view text) const;
  void RemoveAttribute(std::string_view attributeName);
  void EraseAttribute(size_t position);

  // --- declaration (<?xml ...?> pseudo-attributes; roots only) ---
  std::span<const XmlAttribute> Declaration() const;
  std::string GetDeclaration(std::string_view attributeName, std::string_view fallback = {}) const;
  void SetDeclaration(std::string_view attributeName, std::string_view attributeValue);
  void RemoveDeclaration(std::string_view attributeName);

  // --- processing instructions met before the start tag, each whole ---
  const std::vector<std::string>& Instructions() const;
  void AddInstruction(std::string instruction);

  // --- children ---
  /// The children in document order. Elements may be changed in place; the
  /// sequence itself changes only through the operations below.
  std::span<XmlObject> Children() { return children_; }
  std::span<const XmlObject> Children() const { return children_; }
  /// Appends a copy (or takes over a temporary); answers the stored child.
  XmlObject& AddChild(const XmlObject& child);
  XmlObject& AddChild(XmlObject&& child);
  /// Inserts a copy before `position` (clamped to the end).
  XmlObject& InsertChild(size_t position, const XmlObject& child);
  void AddChildren(std::span<const XmlObject> list);
  void EraseChild(size_t position);
  /// Removes every child of that name.
  void RemoveChildren(std::string_view childName);
  /// Pointers to the children of that name, valid until the children change.
  std::vector<XmlObject*> FindChildren(std::string_view childName);
  std::vector<const XmlObject*> FindChildren(std::string_view childName) const;

  // --- files ---
  /// Reads a file (locked while read). Without record mode: the first element,
  /// or with index >= 0 the index-th top-level element. With record mode: the
  /// element becomes "xmlIndex" holding every record (index < 0) or the one at
  /// `index`, each parsed shallow. False for a missing, empty or unreadable file.
  bool LoadFile(const std::string& path, bool scrambled = false, bool recordMode = false,
                int index = -1);
  /// Writes the element's text to the file (created with owner read/write only,
  /// or replaced; locked while written). False when it cannot be created or written.
  bool SaveFile(const std::string& path, bool scrambled = false) const;
  /// Cuts the record at `index` (and the white space after it) out of the file,
  /// locked from reading to writing back. False when there is no such record.
  static bool RemoveFileRecord(const std::string& path, int index, bool scrambled = false);

  // --- Persistent ---
  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "XmlObject"; }
  std::unique_ptr<Persistent> Clone() const override;

 private:
  friend class XmlParser;
  friend class XmlStreamAccess;

  struct Extras;  // declaration and instructions: rare, so kept out of line
  using AttributeList = XmlAttributeList;
  using ChildList = std::vector<XmlObject, XmlAllocator<XmlObject>>;

  /// Copies `other`'s content into this fresh element, placed below `parent` at
  /// `depth` (children at depth + 1 ...); descendants carry no declaration.
  void CopyContent(const XmlObject& other, XmlObject* parent, uint32_t depth);
  /// Takes over `other`'s content (not its place); children re-linked here.
  void TakeContent(XmlObject&& other) noexcept;
  /// Sets the depth of every descendant from this element's depth down.
  void RelevelChildren() noexcept;
  /// Places a child that is not yet in the tree: parent link, depth, no declaration.
  void Adopt(XmlObject& child) noexcept;
  Extras& MutableExtras();

  XmlObject* parent_ = nullptr;
  // The depth fits in the padding at the end of the attribute list.
  [[no_unique_address]] AttributeList attributes_;
  uint32_t depth_ = 0;
  ChildList children_;
  std::unique_ptr<Extras> extras_;
};

struct XmlObject::Extras {
  AttributeList declaration;
  std::vector<std::string> instructions;
};

// Inline: large documents create and move millions of elements.
inline XmlObject::XmlObject() = default;

inline const std::vector<std::string>& XmlObject::Instructions() const {
  static const std::vector<std::string> kNone;
  return extras_ ? extras_->instructions : kNone;
}

inline XmlObject::XmlObject(XmlObject&& other) noexcept
    : Persistent(),
      name(std::move(other.name)),
      value(std::move(other.value)),
      parent_(other.parent_),
      attributes_(std::move(other.attributes_)),
      depth_(other.depth_),
      children_(std::move(other.children_)),
      extras_(std::move(other.extras_)) {
  other.name.clear();
  other.value.clear();
  for (XmlObject& child : children_) child.parent_ = this;
}

}  // namespace lanprobe
