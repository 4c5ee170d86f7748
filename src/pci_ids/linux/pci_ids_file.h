// The pci.ids file that libpci reads on this machine, loaded once for name look-ups.
#pragma once

#include <memory>
#include <string>

#include "pci_ids/chunked_text.h"
#include "pci_ids/pci_id_database.h"

namespace lanprobe {

/// Releases the address space a pci.ids file is read into.
struct PciIdsUnmap {
  size_t length = 0;
  void operator()(char* data) const;
};

/// One pci.ids file, read in parts as look-ups need them.
class PciIdsFile {
 public:
  PciIdsFile() = default;
  ~PciIdsFile();
  PciIdsFile(const PciIdsFile&) = delete;
  PciIdsFile& operator=(const PciIdsFile&) = delete;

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
  /// How many chunks of the file look-ups have read so far.
  size_t ChunksRead() const { return text_ ? text_->ChunksRead() : 0; }

 private:
  /// Opens `path` for reading on demand; false when it is no regular file of a likely size.
  bool Open(const std::string& path, bool& opened);
  /// Lets go of the text and the file.
  void Close();

  std::string path_;
  int fd_ = -1;  // kept open while the text may still be read
  std::unique_ptr<char, PciIdsUnmap> memory_;
  std::unique_ptr<ChunkedText> text_;
  std::unique_ptr<PciIdDatabase> database_;
  bool compressed_ = false;
};

/// The file of LoadLibpciDefault, loaded at first use and kept for the process, so that every
/// look-up sees the same database. Safe to call from several threads.
const PciIdsFile& MachinePciIds();

}  // namespace lanprobe
