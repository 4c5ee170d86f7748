// Escaping text for XML: a table of what each byte becomes, and the one function that
// writes text through such a table. Header only, so that the companion libraries and the
// host use it without the core.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace lanprobe {

/// What escaping makes of each byte: a byte without an entry stays as it is; one with an
/// entry is replaced by it, an empty entry dropping the byte.
class XmlEscapes {
 public:
  constexpr XmlEscapes& Replace(char c, std::string_view with) {
    const auto byte = static_cast<unsigned char>(c);
    replacements_[byte] = with;
    listed_[byte] = true;
    return *this;
  }
  constexpr XmlEscapes& Drop(char c) { return Replace(c, {}); }

  /// The entry for `c`; null when the byte stays as it is.
  constexpr const std::string_view* Of(char c) const {
    const auto byte = static_cast<unsigned char>(c);
    return listed_[byte] ? &replacements_[byte] : nullptr;
  }
  /// The longest entry: escaping makes a text at most this many times longer (or one).
  constexpr size_t Longest() const {
    size_t longest = 1;
    for (size_t byte = 0; byte < replacements_.size(); ++byte) {
      longest = std::max(longest, replacements_[byte].size());
    }
    return longest;
  }

 private:
  std::array<std::string_view, 256> replacements_{};
  std::array<bool, 256> listed_{};
};

/// The markup characters that every XML text replaces: &, < and >.
constexpr XmlEscapes MarkupEscapes() {
  XmlEscapes escapes;
  escapes.Replace('&', "&amp;").Replace('<', "&lt;").Replace('>', "&gt;");
  return escapes;
}

/// Appends `text` to `out` through `escapes`, the bytes that stay in runs between those
/// that do not. `Out` has append(const char*, size_t): a string, a buffer, a cursor.
template <class Out>
void AppendXmlEscaped(Out& out, std::string_view text, const XmlEscapes& escapes) {
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view* replacement = escapes.Of(text[i]);
    if (replacement == nullptr) continue;
    out.append(text.data() + runStart, i - runStart);
    out.append(replacement->data(), replacement->size());
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

}  // namespace lanprobe
