// Passing over the nested lines of a pci.ids text many at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pci_ids/chunked_text.h"

namespace lanprobe {

/// `count` hexadecimal digits (either case) at the front of `text`, as pci.ids writes ids;
/// nothing when one is missing.
std::optional<uint16_t> HexId(std::string_view text, size_t count);

/// The first line that starts at or after `at` (a line start) and before `limit` that is not
/// passed over; `limit` or more when there is none. Passed over are lines that begin with a
/// tab, except, with `entry`, those whose id after one tab is `entry` ("\t1af4 ...", in
/// either case of hex digits). Lines not passed over are left to the caller to read.
size_t SkipTabLines(const ChunkedText& text, size_t at, size_t limit,
                    std::optional<uint16_t> entry = std::nullopt);

}  // namespace lanprobe
