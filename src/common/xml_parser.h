// The single-pass XML parser that fills an XmlObject from text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/xml_object.h"

namespace lanprobe {

struct XmlParseOptions {
  /// Attribute names are not checked (filters use keys such as "@name", "$#value").
  bool lenientNames = false;
  /// Name and attributes only: the text is not stored, children are skipped unchecked.
  bool shallow = false;
};

/// Elements nest at most this deep in parsed text (the top element counts as one
/// level); deeper text fails, so that no recursion over a tree can exhaust the stack.
inline constexpr unsigned kXmlMaxNesting = 256;

/// Parses the element that starts at or after `offset` into `element` (declaration
/// and instructions met before it included). Answers the offset just after the
/// element's end, or nullopt when the rest of the text holds no element.
/// The text ends at its first NUL byte. Line and position in error messages
/// count from `offset` (line 1, position 1 for the first character of a line).
/// Raises ParseError ("XML Parsing Error (line L, position P) message...").
std::optional<size_t> ParseElement(XmlObject& element, std::string_view text, size_t offset = 0,
                                   XmlParseOptions options = {});

/// Reads one top-level element after another from a text, as record files hold
/// them; the text is cut at its first NUL byte once, for all reads. The elements
/// read share the memory their attributes are kept in.
class XmlElementReader {
 public:
  explicit XmlElementReader(std::string_view text, size_t offset = 0);
  /// Parses the next element into `element`; false when the rest holds no element.
  /// Each read is a parse of its own: error positions count from where it started.
  bool Next(XmlObject& element, XmlParseOptions options = {});
  /// Where the next read starts: just after the last element read.
  size_t Offset() const { return offset_; }
  /// The text as read (up to its first NUL byte).
  std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
  size_t offset_;
  XmlArena arena_;
};

/// Replaces the entity sequences (&lt; &gt; &amp; &apos; &quot; &#10; &#13; &#09;).
std::string DecodeEntities(std::string_view text);

}  // namespace lanprobe
