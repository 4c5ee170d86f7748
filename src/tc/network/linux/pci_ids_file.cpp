// The pci.ids file that libpci reads on this machine, loaded once for name look-ups.
#include "tc/network/linux/pci_ids_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

extern "C" {
#include <pci/pci.h>
}

namespace lanprobe {
namespace {

// pci.ids is about 1.4 MB; a file far larger than that is not one.
constexpr off_t kMaxFileBytes = 64 << 20;

// The whole of a regular file; false when it cannot be opened as one.
bool ReadWhole(const std::string& path, bool& opened, std::unique_ptr<char, PciIdsUnmap>& text,
               size_t& size) {
  // Never blocks, whatever stands in place of the file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  opened = fd >= 0;
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes;
  if (ok) {
    const auto capacity = static_cast<size_t>(info.st_size);
    size = 0;
    text.reset();
    // Memory whose pages are all made at once: page faults one by one cost more than the read
    // itself for a file of this size. Nothing to map for an empty file.
    void* memory = capacity == 0 ? nullptr
                                 : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) {
      ok = false;
    } else if (memory != nullptr) {
      text = std::unique_ptr<char, PciIdsUnmap>(static_cast<char*>(memory), PciIdsUnmap{capacity});
    }
    // A file that grows while it is read is cut at the size it had.
    while (ok && size < capacity) {
      const ssize_t got = ::read(fd, text.get() + size, capacity - size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      size += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

void PciIdsUnmap::operator()(char* data) const {
  ::munmap(data, length);
}

std::unique_ptr<PciIdsFile> PciIdsFile::LoadLibpciDefault() {
  // The path libpci was built with, taken from its build configuration, so that both readers
  // use one file without loading libpci to ask it.
  return Load(LANPROBE_LIBPCI_IDS_FILE);
}

std::unique_ptr<PciIdsFile> PciIdsFile::Load(const std::string& path) {
  auto file = std::make_unique<PciIdsFile>();
  if (path.empty()) return file;
  bool opened = false;
  std::string chosen = path;
  bool read = ReadWhole(chosen, opened, file->text_, file->size_);
  // libpci built with zlib names the compressed file and falls back to the plain one.
  constexpr std::string_view kGz = ".gz";
  if (!opened && chosen.size() > kGz.size() &&
      chosen.compare(chosen.size() - kGz.size(), kGz.size(), kGz) == 0) {
    chosen.resize(chosen.size() - kGz.size());
    read = ReadWhole(chosen, opened, file->text_, file->size_);
  }
  if (!opened) return file;
  file->path_ = chosen;
  if (!read) return file;
  const char* const text = file->text_.get();
  if (file->size_ >= 2 && static_cast<unsigned char>(text[0]) == 0x1F &&
      static_cast<unsigned char>(text[1]) == 0x8B) {
    file->compressed_ = true;
    file->text_.reset();
    return file;
  }
  file->database_ = std::make_unique<PciIdDatabase>(std::string_view(text, file->size_));
  return file;
}

const PciIdsFile& MachinePciIds() {
  // Kept for the process, as a lookup may run on any thread until the very end.
  static const PciIdsFile* const file = PciIdsFile::LoadLibpciDefault().release();
  return *file;
}

}  // namespace lanprobe
