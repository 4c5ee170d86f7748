// The XML element model: construction, copies and moves that keep parent links
// and depths right, content, attributes, declaration, instructions and children.
#include "common/xml_object.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>
#include <typeinfo>
#include <utility>

#include "common/text_helpers.h"
#include "common/xml_chars.h"
#include "common/xml_parser.h"

namespace lanprobe {

namespace {

// Lengths are compared first, so the case-insensitive comparison runs only on names of equal size:
// "ID" and "id" match, while "id" and "ids" are rejected without comparing characters.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && comparenocase(a, b) == 0;
}

// One search serves both the attribute list and the declaration list; it answers the first
// attribute whose name matches ignoring case, or the list's end when none does.
template <class List>
auto FindIn(List& list, std::string_view attributeName) {
  return std::find_if(list.begin(), list.end(), [&](const XmlAttribute& attribute) {
    return SameName(attribute.name, attributeName);
  });
}

// The value is first cut at its first invalid text character: a value whose fourth character is
// invalid is stored as its first three. An existing attribute of that name keeps its position and
// only its value changes; otherwise the attribute is appended. The answer is the stored attribute.
template <class List>
XmlAttribute& SetIn(List& list, std::string_view attributeName, std::string_view attributeValue) {
  attributeValue = attributeValue.substr(0, xml_chars::ValidTextLength(attributeValue));
  auto found = FindIn(list, attributeName);
  if (found != list.end()) {
    found->value.assign(attributeValue);
    return *found;
  }
  return list.emplace_back(attributeName, attributeValue);
}

// Every attribute whose name matches is removed, not just the first.
template <class List>
void RemoveFrom(List& list, std::string_view attributeName) {
  list.erase_if(
      [&](const XmlAttribute& attribute) { return SameName(attribute.name, attributeName); });
}

}  // namespace

// --- XmlAttribute ---

Persistent* XmlAttribute::Assign(const Persistent& other) {
  // Only an exact XmlAttribute is taken; any other type leaves this attribute unchanged and
  // answers null.
  if (typeid(other) != typeid(*this)) return nullptr;
  const auto& source = static_cast<const XmlAttribute&>(other);
  name = source.name;
  value = source.value;
  return this;
}

std::unique_ptr<Persistent> XmlAttribute::Clone() const {
  return std::make_unique<XmlAttribute>(*this);
}

// --- construction, copies and moves ---

XmlObject::XmlObject(std::string_view text) {
  // Only the first element of `text` is parsed; whatever follows it is not examined.
  ParseElement(*this, text);
}

XmlObject::XmlObject(const XmlObject& other) : Persistent() {
  // With no parent, the copy is at depth 0 and keeps the source's declaration.
  CopyContent(other, nullptr, 0);
}

XmlObject& XmlObject::operator=(const XmlObject& other) {
  if (this == &other) return *this;
  // Copy first: `other` may live inside this element's subtree.
  XmlObject copy;
  // An attached element passes its own parent and depth, so the copied subtree is levelled below
  // its place and loses its declaration; a detached one is built at depth 0.
  copy.CopyContent(other, parent_, parent_ == nullptr ? 0 : depth_);
  TakeContent(std::move(copy));
  // TakeContent leaves parent and depth alone, so a detached element is set back to root depth
  // here.
  if (parent_ == nullptr) depth_ = 0;
  return *this;
}

XmlObject& XmlObject::operator=(XmlObject&& other) noexcept {
  if (this == &other) return *this;
  // Read before the move: `other` may be one of our descendants and is released when our old
  // children are replaced.
  const uint32_t otherDepth = other.depth_;
  TakeContent(std::move(other));
  if (parent_ == nullptr) {
    depth_ = otherDepth;  // a detached subtree keeps the depth it was last placed at
    return *this;
  }
  // The moved children were levelled below `other`'s depth; for example, moving a depth-5 element
  // into an attached depth-2 slot relevels its children to 3.
  if (depth_ != otherDepth) RelevelChildren();
  // An attached element never carries a declaration.
  if (extras_) extras_->declaration.clear();
  return *this;
}

XmlObject::~XmlObject() {
  // An element with no children returns at once and never creates the batch.
  if (children_.empty()) return;
  // The children's attribute blocks lie in runs from a few chunks.
  XmlArena::ReleaseBatch batch;
  children_.clear();
}

void XmlObject::CopyContent(const XmlObject& other, XmlObject* parent, uint32_t depth) {
  // Meant for a fresh element. Extras are allocated only when the source has them, and the
  // declaration is copied only when the copy is a root. Each child is copied at depth + 1.
  parent_ = parent;
  depth_ = depth;
  name = other.name;
  value = other.value;
  attributes_ = other.attributes_;
  if (other.extras_) {
    extras_ = std::make_unique<Extras>();
    extras_->instructions = other.extras_->instructions;
    if (parent == nullptr) extras_->declaration = other.extras_->declaration;
  }
  children_.clear();
  // Reserving first keeps the sequence from reallocating while children are being built in place.
  children_.reserve(other.children_.size());
  for (const XmlObject& child : other.children_) {
    children_.emplace_back().CopyContent(child, this, depth + 1);
  }
}

// `other` is left with empty name and value and without attributes, children or extras, but keeps
// its parent link and depth.
void XmlObject::TakeContent(XmlObject&& other) noexcept {
  // Move out before anything of ours is released: `other` may be our descendant.
  std::string otherName = std::move(other.name);
  std::string otherValue = std::move(other.value);
  AttributeList otherAttributes = std::move(other.attributes_);
  ChildList otherChildren = std::move(other.children_);
  std::unique_ptr<Extras> otherExtras = std::move(other.extras_);
  other.name.clear();
  other.value.clear();
  name = std::move(otherName);
  value = std::move(otherValue);
  attributes_ = std::move(otherAttributes);
  children_ = std::move(otherChildren);
  extras_ = std::move(otherExtras);
  // The taken children still point at `other`; this moves their parent links here.
  for (XmlObject& child : children_) child.parent_ = this;
}

// Recurses through the whole subtree, one call per descendant.
void XmlObject::RelevelChildren() noexcept {
  for (XmlObject& child : children_) {
    child.depth_ = depth_ + 1;
    child.RelevelChildren();
  }
}

// Only a depth mismatch triggers relevelling: a child at depth 1 placed under a depth-4 parent
// becomes 5, its children 6, and so on.
void XmlObject::Adopt(XmlObject& child) noexcept {
  child.parent_ = this;
  if (child.depth_ != depth_ + 1) {
    child.depth_ = depth_ + 1;
    child.RelevelChildren();
  }
  if (child.extras_) child.extras_->declaration.clear();
}

// Extras are created only on first need, so most elements carry only a null pointer.
XmlObject::Extras& XmlObject::MutableExtras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

// --- content ---

void XmlObject::Clear() {
  // Parent link and depth are kept; the declaration and instructions go with the extras.
  name.clear();
  value.clear();
  attributes_.clear();
  XmlArena::ReleaseBatch batch;
  children_.clear();
  extras_.reset();
}

// The declaration is not checked, so an element holding only a declaration counts as empty.
bool XmlObject::IsEmpty() const {
  return attributes_.empty() && Instructions().empty() && children_.empty() && name.empty() &&
         value.empty();
}

int XmlObject::NameIs(std::string_view other) const {
  return comparenocase(name, other);
}

// Any `where` other than 0 or 1 leaves the text unchanged.
void XmlObject::AppendText(std::string_view text, int where) {
  if (where == 0) {
    value.insert(0, text);
  } else if (where == 1) {
    value.append(text);
  }
}

// The classic locale keeps digit grouping out of the text: 255 in base 16 gives "ff" and 1234 in
// base 10 gives "1234".
void XmlObject::SetNumber(long long number, int base) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::setbase(base) << number;
  value = out.str();
}

// Default stream precision and the classic locale: 3.14159265 becomes "3.14159", always with '.'
// as the decimal point.
void XmlObject::SetNumber(double number) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << number;
  value = out.str();
}

// --- attributes ---

XmlAttribute& XmlObject::SetAttribute(std::string_view attributeName,
                                      std::string_view attributeValue) {
  return SetIn(attributes_, attributeName, attributeValue);
}

XmlAttribute* XmlObject::FindAttribute(std::string_view attributeName) {
  auto found = FindIn(attributes_, attributeName);
  return found == attributes_.end() ? nullptr : &*found;
}

const XmlAttribute* XmlObject::FindAttribute(std::string_view attributeName) const {
  // The const overload reuses the mutable search and hands the result back as const.
  return const_cast<XmlObject*>(this)->FindAttribute(attributeName);
}

std::string XmlObject::GetAttribute(std::string_view attributeName,
                                    std::string_view fallback) const {
  const XmlAttribute* found = FindAttribute(attributeName);
  // A present attribute with an empty value answers the empty value, not the fallback.
  return found == nullptr ? std::string(fallback) : found->value;
}

int XmlObject::CompareAttribute(std::string_view attributeName, std::string_view text) const {
  const XmlAttribute* found = FindAttribute(attributeName);
  // An absent attribute answers -1, the same as a present value that compares below `text`.
  return found == nullptr ? -1 : comparenocase(found->value, text);
}

void XmlObject::RemoveAttribute(std::string_view attributeName) {
  RemoveFrom(attributes_, attributeName);
}

// A position past the end is ignored.
void XmlObject::EraseAttribute(size_t position) {
  if (position < attributes_.size()) {
    attributes_.erase(position);
  }
}

// --- declaration and instructions ---

std::span<const XmlAttribute> XmlObject::Declaration() const {
  // An element without extras has no declaration.
  if (!extras_) return {};
  return extras_->declaration;
}

std::string XmlObject::GetDeclaration(std::string_view attributeName,
                                      std::string_view fallback) const {
  if (!extras_) return std::string(fallback);
  auto found = FindIn(extras_->declaration, attributeName);
  return found == extras_->declaration.end() ? std::string(fallback) : found->value;
}

// Creates the extras if needed, then sets the value as SetAttribute does.
void XmlObject::SetDeclaration(std::string_view attributeName, std::string_view attributeValue) {
  SetIn(MutableExtras().declaration, attributeName, attributeValue);
}

void XmlObject::RemoveDeclaration(std::string_view attributeName) {
  if (extras_) RemoveFrom(extras_->declaration, attributeName);
}

void XmlObject::AddInstruction(std::string instruction) {
  MutableExtras().instructions.push_back(std::move(instruction));
}

// --- children ---

XmlObject& XmlObject::AddChild(const XmlObject& child) {
  // The copy is made before the sequence grows: `child` may be one of ours.
  XmlObject copy;
  // The copy is parented here before it is moved in; the move then relinks its children to the
  // stored slot.
  copy.CopyContent(child, this, depth_ + 1);
  return children_.emplace_back(std::move(copy));
}

XmlObject& XmlObject::AddChild(XmlObject&& child) {
  // The temporary is taken first, then given this parent, the next depth and no declaration.
  XmlObject taken(std::move(child));
  Adopt(taken);
  return children_.emplace_back(std::move(taken));
}

XmlObject& XmlObject::InsertChild(size_t position, const XmlObject& child) {
  XmlObject copy;
  copy.CopyContent(child, this, depth_ + 1);
  // A position past the end appends: position 9 with three children inserts at 3.
  position = std::min(position, children_.size());
  auto inserted =
      children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(copy));
  return *inserted;
}

void XmlObject::AddChildren(std::span<const XmlObject> list) {
  // Copies first: the list may be a view of our own children.
  ChildList copies(list.size());
  // Each copy is placed here at the next depth before any of them is stored.
  for (size_t i = 0; i < list.size(); ++i) copies[i].CopyContent(list[i], this, depth_ + 1);
  children_.reserve(children_.size() + copies.size());
  for (XmlObject& copy : copies) children_.push_back(std::move(copy));
}

void XmlObject::EraseChild(size_t position) {
  if (position < children_.size()) {
    // Later children shift down one place; references to them no longer hold.
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  }
}

void XmlObject::RemoveChildren(std::string_view childName) {
  // Every child with a matching name goes, compared ignoring case.
  std::erase_if(children_, [&](const XmlObject& child) { return SameName(child.name, childName); });
}

std::vector<XmlObject*> XmlObject::FindChildren(std::string_view childName) {
  std::vector<XmlObject*> found;
  for (XmlObject& child : children_) {
    if (SameName(child.name, childName)) found.push_back(&child);
  }
  return found;
}

std::vector<const XmlObject*> XmlObject::FindChildren(std::string_view childName) const {
  std::vector<const XmlObject*> found;
  for (const XmlObject& child : children_) {
    if (SameName(child.name, childName)) found.push_back(&child);
  }
  return found;
}

// --- Persistent ---

Persistent* XmlObject::Assign(const Persistent& other) {
  // Only an exact XmlObject is taken; copy assignment keeps this element's place in its tree.
  if (typeid(other) != typeid(*this)) return nullptr;
  *this = static_cast<const XmlObject&>(other);
  return this;
}

std::unique_ptr<Persistent> XmlObject::Clone() const {
  // The clone is a root, as the copy constructor makes it.
  return std::make_unique<XmlObject>(*this);
}

}  // namespace lanprobe
