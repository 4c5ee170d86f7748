// Names from the text of a pci.ids database, found without parsing the whole file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pci_ids/chunked_text.h"

namespace lanprobe {

/// Vendor, device and subsystem names of one pci.ids text, looked up the way libpci reads the
/// file: the same lines count, and a name is the same bytes libpci keeps. A vendor is found by
/// a binary search, as the file lists vendors in the order of their ids, and a look-up then
/// reads that vendor's block only; a text read in chunks reads no more than the chunks that
/// the search's probes and that block touch. A vendor the search misses (a file out of order,
/// an unknown id) and the generic subsystems are looked up in an index of every top-level
/// line, built by one pass over the file when first needed. An odd line (a bad id, no name,
/// over 1022 bytes, a NUL byte) leaves out that line's name and the lines that belong to it;
/// libpci would stop reading the file there. When an id appears twice, the first line counts
/// (in a file out of order, the one the search meets). The text must outlive the database.
/// Safe to use from several threads.
class PciIdDatabase {
 public:
  /// Names of a text that is all there.
  explicit PciIdDatabase(std::string_view text);
  /// Names of a text read on demand; only the parts a look-up needs are read.
  explicit PciIdDatabase(const ChunkedText& text);

  std::optional<std::string_view> Vendor(uint16_t vendor) const;
  std::optional<std::string_view> Device(uint16_t vendor, uint16_t device) const;
  /// The name of the subsystem (subVendor, subDevice) of a device as lspci shows it: the
  /// device's own subsystem line, else a generic subsystem ("S" block) entry, else the
  /// device's name when the subsystem ids are the device's own ids.
  std::optional<std::string_view> Subsystem(uint16_t vendor, uint16_t device, uint16_t subVendor,
                                            uint16_t subDevice) const;

 private:
  enum class BlockKind : uint8_t { kVendor, kGenericSubsystem };
  struct Block {
    BlockKind kind;
    uint16_t id;
    size_t body;            // offset of the line after the block's own line
    std::string_view name;  // empty for a generic subsystem block, which has none
  };

  std::optional<Block> FindBlock(BlockKind kind, uint16_t id) const;
  std::optional<Block> SearchVendor(uint16_t vendor) const;
  void BuildIndex() const;
  std::optional<std::string_view> DeviceLine(uint16_t vendor, uint16_t device, size_t* after) const;
  std::optional<std::string_view> PerDeviceSubsystem(uint16_t vendor, uint16_t device,
                                                     uint16_t subVendor, uint16_t subDevice) const;
  std::optional<std::string_view> GenericSubsystem(uint16_t subVendor, uint16_t subDevice) const;

  std::unique_ptr<ChunkedText> own_;  // a text given whole
  const ChunkedText& text_;
  mutable std::mutex searchedMutex_;
  // All three guarded by searchedMutex_.
  mutable std::map<uint16_t, std::optional<Block>> searched_;
  mutable std::map<uint32_t, std::optional<std::string_view>> devices_;  // (vendor << 16) | device
  // Stretches [key, value) that vendor searches found without top-level lines, the value being
  // where the next one starts.
  mutable std::map<size_t, size_t> walked_;
  mutable std::once_flag indexed_;
  mutable std::vector<Block> blocks_;  // sorted by kind and id; the first of equal ids only
};

/// `name` as pci_lookup_name writes it into a buffer of `bufferSize` bytes: a name that does
/// not fit keeps its first bufferSize - 4 bytes, followed by "...".
std::string LibpciBufferName(std::string_view name, size_t bufferSize);

}  // namespace lanprobe
