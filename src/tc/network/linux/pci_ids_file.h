// The pci.ids file that libpci reads on this machine, loaded once for name look-ups.
#pragma once

#include <memory>
#include <string>

#include "tc/network/pci_id_database.h"

namespace lanprobe {

/// Releases the memory a pci.ids file is read into.
struct PciIdsUnmap {
  size_t length = 0;
  void operator()(char* data) const;
};

/// One pci.ids file read into memory.
class PciIdsFile {
 public:
  /// Reads the file libpci would read: its built-in path (for example
  /// /usr/share/misc/pci.ids.gz), or that path without ".gz" when it cannot be opened.
  static std::unique_ptr<PciIdsFile> LoadLibpciDefault();
  /// Reads `path`, and `path` without ".gz" when `path` cannot be opened.
  static std::unique_ptr<PciIdsFile> Load(const std::string& path);

  /// The names; null when the file is missing, unreadable or compressed.
  const PciIdDatabase* database() const { return database_.get(); }
  /// True when the file is gzip data, which only libpci reads.
  bool compressed() const { return compressed_; }
  /// The file that was read; empty when none could be opened.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<char, PciIdsUnmap> text_;
  size_t size_ = 0;
  std::unique_ptr<PciIdDatabase> database_;
  bool compressed_ = false;
};

/// The file of LoadLibpciDefault, loaded at first use and kept for the process, so that every
/// look-up sees the same database. Safe to call from several threads.
const PciIdsFile& MachinePciIds();

}  // namespace lanprobe
