// The single-pass XML parser that fills an XmlObject from text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/xml_object.h"

namespace lanprobe {

struct XmlParseOptions {
  /// Attribute names are not checked (filters use keys such as "@name", "$#value").
  bool lenientNames = false;
  /// Name and attributes only: the text is not stored, children are skipped unchecked.
  bool shallow = false;
};

/// Parses the element that starts at or after `offset` into `element` (declaration
/// and instructions met before it included). Answers the offset just after the
/// element's end, or nullopt when the rest of the text holds no element.
/// Raises ParseError ("XML Parsing Error (line L, position P) message...").
std::optional<size_t> ParseElement(XmlObject& element, std::string_view text, size_t offset = 0,
                                   XmlParseOptions options = {});

/// Replaces the entity sequences (&lt; &gt; &amp; &apos; &quot; &#10; &#13; &#09;).
std::string DecodeEntities(std::string_view text);

}  // namespace lanprobe
