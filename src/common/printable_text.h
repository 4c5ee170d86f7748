// Bytes from a peer made safe to print: a terminal shows them as text and never takes them
// as its own control sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lanprobe {

/// The bytes as a printable text: printable ASCII and well-formed UTF-8 characters kept;
/// control characters (C0, DEL, C1), the backslash and every byte of ill-formed UTF-8 written
/// as \xNN. At most `limit` bytes of the input are shown, then "...".
std::string PrintableText(std::string_view bytes, size_t limit = std::string_view::npos);

}  // namespace lanprobe
