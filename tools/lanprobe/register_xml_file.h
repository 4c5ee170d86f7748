// The duplicate MAC address register's XML file as `lanprobe register` reads and writes it:
// the entries of a file to import, and an export written entry by entry.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station_db/register_store.h"

namespace lanprobe::cli {

/// The most an imported register file may hold, about two million entries: the whole file is
/// parsed in memory.
inline constexpr std::size_t kMaxRegisterFileBytes = 256 * 1024 * 1024;

/// The entries of the XML register `text` in file order: its `MACAddress` children, their
/// `MAC` and `System` attributes (absent: empty), taken as they are written. False with `error`
/// set when the text is not XML or its root is not `DUPMACAddressList`.
bool ReadRegisterEntries(std::string_view text, std::vector<RegisterEntry>& entries,
                         std::string& error);

/// Writes a register's text piece by piece to `sink`, exactly as dupMacTest writes
/// ./dupmaclist.xml for the same entries, so that a station can use an export as its file.
class RegisterXmlWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit RegisterXmlWriter(Sink sink) : sink_(std::move(sink)) {}

  void Add(const IndexedRegisterEntry& entry);
  /// Ends the document. Left out after a failure, so that an export cut short is no XML a
  /// station would read as a complete register.
  void Finish();

 private:
  Sink sink_;
  bool opened_ = false;
};

}  // namespace lanprobe::cli
