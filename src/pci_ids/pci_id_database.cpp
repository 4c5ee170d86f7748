// Names from the text of a pci.ids database, found without parsing the whole file.
#include "pci_ids/pci_id_database.h"

#include "pci_ids/line_skip.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <iterator>

namespace lanprobe {
namespace {

// libpci reads lines into a 1024-byte buffer; a longer line stops its reading.
constexpr size_t kMaxLineBytes = 1022;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// One line as libpci sees it.
struct Line {
  std::string_view content;  // up to the line end, one trailing blank dropped
  size_t nest = 0;           // leading tabs
  bool skipped = false;      // blank or a comment
  bool odd = false;          // unreadable for libpci: its name does not count
};

Line ReadLine(std::string_view raw) {
  Line line;
  line.content = raw.substr(0, raw.find('\r'));
  line.odd = raw.size() > kMaxLineBytes || line.content.find('\0') != std::string_view::npos;
  if (!line.content.empty() && IsBlank(line.content.back())) line.content.remove_suffix(1);
  const size_t first = line.content.find_first_not_of(" \t");
  line.skipped = first == std::string_view::npos || line.content[first] == '#';
  line.nest = std::min(line.content.find_first_not_of('\t'), line.content.size());
  line.content.remove_prefix(line.nest);
  return line;
}

// A line that is not nested ends the block before it.
bool EndsBlock(const Line& line) {
  return !line.skipped && line.nest == 0;
}

// The name after an id and its blank: the rest of the line without leading blanks.
std::optional<std::string_view> NameAfter(std::string_view text, size_t idLength) {
  if (text.size() <= idLength || !IsBlank(text[idLength])) return std::nullopt;
  text.remove_prefix(idLength + 1);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  return text;
}

// "vvvv  name" (vendor, device and generic subsystem lines).
std::optional<std::pair<uint16_t, std::string_view>> IdAndName(std::string_view text) {
  const std::optional<uint16_t> id = HexId(text, 4);
  if (!id) return std::nullopt;
  const std::optional<std::string_view> name = NameAfter(text, 4);
  if (!name) return std::nullopt;
  return std::pair{*id, *name};
}

// Walks the lines of a block from `at`, to its end.
class BlockLines {
 public:
  BlockLines(const ChunkedText& text, size_t at) : text_(text), at_(at) {}

  // The next line of the block that is neither blank nor a comment; false at the block's end.
  // With `entry`, only the one-tab lines of that id are read: the others (two tabs or more,
  // another id) are passed over unread, as they cannot end the block.
  bool Next(Line& line, std::optional<uint16_t> entry = std::nullopt) {
    while (at_ < text_.size()) {
      if (entry) {
        at_ = SkipTabLines(text_, at_, text_.size(), entry);
        if (at_ >= text_.size()) break;
      }
      const std::string_view raw = text_.Line(at_);
      const size_t end = at_ + raw.size();
      line = ReadLine(raw);
      at_ = end + 1;
      if (EndsBlock(line)) {
        at_ = text_.size();
        return false;
      }
      if (!line.skipped) return true;
    }
    return false;
  }

  size_t position() const { return at_; }

 private:
  const ChunkedText& text_;
  size_t at_;
};

}  // namespace

PciIdDatabase::PciIdDatabase(std::string_view text)
    : own_(std::make_unique<ChunkedText>(text)), text_(*own_) {}

PciIdDatabase::PciIdDatabase(const ChunkedText& text) : text_(text) {}

void PciIdDatabase::BuildIndex() const {
  std::bitset<0x10000> vendors;
  size_t at = 0;
  // Lines that begin with a tab belong to the block above them: only the others are read.
  while ((at = SkipTabLines(text_, at, text_.size())) < text_.size()) {
    const std::string_view raw = text_.Line(at);
    const size_t end = at + raw.size();
    const Line line = ReadLine(raw);
    const std::string_view content = line.content;
    if (!line.skipped && !line.odd) {
      const bool tagged = content.size() >= 2 && content[1] == ' ';
      if (tagged && content[0] == 'S') {
        // "S vvvv" opens the generic subsystems of a vendor listed above it.
        const std::optional<uint16_t> id = HexId(content.substr(2), 4);
        if (content.size() == 6 && id && vendors[*id]) {
          blocks_.push_back({BlockKind::kGenericSubsystem, *id, end + 1, {}});
        }
      } else if (!(tagged && content[0] >= 'A' && content[0] <= 'Z')) {
        // Classes ("C 02") and blocks of other letters hold no vendor names.
        if (const auto entry = IdAndName(content)) {
          blocks_.push_back({BlockKind::kVendor, entry->first, end + 1, entry->second});
          vendors[entry->first] = true;
        }
      }
    }
    at = end + 1;
  }
  const auto less = [](const Block& a, const Block& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.id < b.id;
  };
  std::stable_sort(blocks_.begin(), blocks_.end(), less);
  blocks_.erase(
      std::unique(blocks_.begin(), blocks_.end(),
                  [](const Block& a, const Block& b) { return a.kind == b.kind && a.id == b.id; }),
      blocks_.end());
}

std::optional<PciIdDatabase::Block> PciIdDatabase::FindBlock(BlockKind kind, uint16_t id) const {
  if (kind == BlockKind::kVendor) {
    // Several devices of one vendor are common: each vendor is searched for once.
    std::lock_guard<std::mutex> lock(searchedMutex_);
    const auto [known, added] = searched_.try_emplace(id);
    if (added) known->second = SearchVendor(id);
    if (known->second) return known->second;
  }
  // Not where the order of the file puts it, or a generic subsystem block: the index of
  // every block answers, built once when first needed.
  std::call_once(indexed_, [this] { BuildIndex(); });
  const auto found = std::lower_bound(
      blocks_.begin(), blocks_.end(), std::pair{kind, id}, [](const Block& block, auto key) {
        return block.kind != key.first ? block.kind < key.first : block.id < key.second;
      });
  if (found == blocks_.end() || found->kind != kind || found->id != id) return std::nullopt;
  return *found;
}

namespace {

// The start of the first line that begins at or after `at`.
size_t LineStart(const ChunkedText& text, size_t at) {
  if (at == 0 || at >= text.size() || text.View(at - 1, at)[0] == '\n') {
    return std::min(at, text.size());
  }
  return std::min(text.Find('\n', at), text.size() - 1) + 1;
}

// A top-level line as the vendor search sees it: a vendor's id and name, or nothing for a
// line that comes after every vendor (a class, a block of another letter).
struct TopLine {
  size_t start = 0;
  size_t end = 0;  // the line's end
  std::optional<uint16_t> vendor;
  std::string_view name;
};

// The first top-level line that starts in [at, limit), `at` being a line start. Odd lines say
// nothing about the order and are passed over. A stretch that `walked` knows to hold no
// top-level line is not read again: a large vendor block is read once for all searches.
std::optional<TopLine> FirstTopLine(const ChunkedText& text, size_t at, size_t limit,
                                    std::map<size_t, size_t>& walked) {
  const size_t from = at;
  while (at < limit) {
    size_t until = limit;
    if (auto known = walked.upper_bound(at); known != walked.begin()) {
      if (const auto inside = std::prev(known); at < inside->second) {
        if (inside->second >= limit) return std::nullopt;
        at = inside->second;  // the start of a top-level line
        known = walked.upper_bound(at);
      }
      if (known != walked.end()) until = std::min(until, known->first);
    } else if (known != walked.end()) {
      until = std::min(until, known->first);
    }
    // Lines that begin with a tab belong to a block: only the others are read.
    const size_t next = SkipTabLines(text, at, until);
    if (next >= until) {
      at = until;  // the next known stretch, or the limit
      continue;
    }
    at = next;
    const std::string_view raw = text.Line(at);
    const size_t end = at + raw.size();
    const Line line = ReadLine(raw);
    if (!line.skipped && !line.odd) {
      const std::string_view content = line.content;
      std::optional<TopLine> top;
      if (content.size() >= 2 && content[1] == ' ' && content[0] >= 'A' && content[0] <= 'Z') {
        top = TopLine{at, end, std::nullopt, {}};
      } else if (const auto entry = IdAndName(content)) {
        top = TopLine{at, end, entry->first, entry->second};
      }
      if (top) {
        if (at > from) walked.emplace(from, at);
        return top;
      }
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PciIdDatabase::Block> PciIdDatabase::SearchVendor(uint16_t vendor) const {
  // pci.ids lists its vendors in the order of their ids: a binary search over the bytes finds
  // the first vendor line at or above `vendor`. A probe walks forward to the next top-level
  // line, but never past the upper bound, whose answer is known already.
  size_t low = 0;
  size_t high = text_.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const std::optional<TopLine> top = FirstTopLine(text_, LineStart(text_, middle), high, walked_);
    if (!top || !top->vendor || *top->vendor >= vendor) {
      high = middle;
    } else {
      low = top->end + 1;
    }
  }
  const std::optional<TopLine> top =
      FirstTopLine(text_, LineStart(text_, low), text_.size(), walked_);
  if (!top || top->vendor != vendor) return std::nullopt;
  return Block{BlockKind::kVendor, vendor, top->end + 1, top->name};
}

std::optional<std::string_view> PciIdDatabase::Vendor(uint16_t vendor) const {
  const std::optional<Block> block = FindBlock(BlockKind::kVendor, vendor);
  if (!block) return std::nullopt;
  return block->name;
}

std::optional<std::string_view> PciIdDatabase::DeviceLine(uint16_t vendor, uint16_t device,
                                                          size_t* after) const {
  const std::optional<Block> block = FindBlock(BlockKind::kVendor, vendor);
  if (!block) return std::nullopt;
  BlockLines lines(text_, block->body);
  Line line;
  while (lines.Next(line, device)) {
    if (line.nest != 1 || line.odd) continue;
    const auto entry = IdAndName(line.content);
    if (entry && entry->first == device) {
      if (after != nullptr) *after = lines.position();
      return entry->second;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> PciIdDatabase::Device(uint16_t vendor, uint16_t device) const {
  // A device's line may lie thousands of lines into its vendor's block, and a machine (or a
  // host that identifies again and again) asks for the same few devices: each is read once.
  const uint32_t key = (uint32_t{vendor} << 16) | device;
  {
    std::lock_guard<std::mutex> lock(searchedMutex_);
    if (const auto known = devices_.find(key); known != devices_.end()) return known->second;
  }
  const std::optional<std::string_view> name = DeviceLine(vendor, device, nullptr);
  std::lock_guard<std::mutex> lock(searchedMutex_);
  devices_.emplace(key, name);
  return name;
}

std::optional<std::string_view> PciIdDatabase::PerDeviceSubsystem(uint16_t vendor, uint16_t device,
                                                                  uint16_t subVendor,
                                                                  uint16_t subDevice) const {
  size_t after = 0;
  if (!DeviceLine(vendor, device, &after)) return std::nullopt;
  BlockLines lines(text_, after);
  Line line;
  // "\t\tssss dddd  name" lines follow their device up to the next device line.
  while (lines.Next(line) && line.nest >= 2) {
    if (line.nest != 2 || line.odd) continue;
    const std::optional<uint16_t> sv = HexId(line.content, 4);
    if (!sv || line.content.size() < 5 || !IsBlank(line.content[4])) continue;
    const std::optional<uint16_t> sd = HexId(line.content.substr(5), 4);
    if (!sd || *sv != subVendor || *sd != subDevice) continue;
    if (const auto name = NameAfter(line.content, 9)) return name;
  }
  return std::nullopt;
}

std::optional<std::string_view> PciIdDatabase::GenericSubsystem(uint16_t subVendor,
                                                                uint16_t subDevice) const {
  const std::optional<Block> block = FindBlock(BlockKind::kGenericSubsystem, subVendor);
  if (!block) return std::nullopt;
  BlockLines lines(text_, block->body);
  Line line;
  while (lines.Next(line, subDevice)) {
    if (line.nest != 1 || line.odd) continue;
    const auto entry = IdAndName(line.content);
    if (entry && entry->first == subDevice) return entry->second;
  }
  return std::nullopt;
}

std::optional<std::string_view> PciIdDatabase::Subsystem(uint16_t vendor, uint16_t device,
                                                         uint16_t subVendor,
                                                         uint16_t subDevice) const {
  std::optional<std::string_view> name;
  // libpci asks for a device's own subsystem lines only with non-zero ids.
  if (vendor > 0 && device > 0) name = PerDeviceSubsystem(vendor, device, subVendor, subDevice);
  if (!name) name = GenericSubsystem(subVendor, subDevice);
  if (!name && vendor == subVendor && device == subDevice) name = Device(vendor, device);
  return name;
}

std::string LibpciBufferName(std::string_view name, size_t bufferSize) {
  if (bufferSize < 4 || name.size() < bufferSize) return std::string(name);
  std::string cut(name.substr(0, bufferSize - 4));
  cut.append("...");
  return cut;
}

}  // namespace lanprobe
