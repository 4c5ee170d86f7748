// The pci.ids file that libpci reads on this machine, loaded once for name look-ups.
#include "pci_ids/linux/pci_ids_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <string_view>

extern "C" {
#include <pci/pci.h>
}

namespace lanprobe {
namespace {

// pci.ids is about 1.4 MB; a file far larger than that is not one.
constexpr off_t kMaxFileBytes = 64 << 20;

// A look-up reads a few probes of the vendor search and the vendor's own block: chunks of a
// few pages keep the reads few without reading much that is not needed.
constexpr unsigned kChunkShift = 14;  // 16 KiB

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads `out` at `offset` of the file as it was when opened. A file changed since then (cut,
// grown or written anew in place) is not read any more: its bytes might not fit those read
// before. What is not read stays NUL, which no name contains.
void ReadAt(int fd, const struct stat& opened, size_t offset, std::span<char> out) {
  struct stat now {};
  if (::fstat(fd, &now) != 0 || !SameVersion(now, opened)) return;
#ifdef MADV_POPULATE_WRITE
  // The chunk's pages made in one call rather than by one fault each while the kernel copies
  // into them; a kernel without this leaves it to the faults.
  ::madvise(out.data(), out.size(), MADV_POPULATE_WRITE);
#endif
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
}

}  // namespace

PciIdsFile::~PciIdsFile() {
  Close();
}

void PciIdsFile::Close() {
  // The database reads through the text, the text into the memory and from the file.
  database_.reset();
  text_.reset();
  memory_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PciIdsFile::Open(const std::string& path, bool& opened) {
  // Never blocks, whatever stands in place of the file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  opened = fd >= 0;
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes) {
    ::close(fd);
    return false;
  }
  // A file that grows after this is cut at the size it has now.
  const auto size = static_cast<size_t>(info.st_size);
  // Address space for the whole file, whose pages are only made where a chunk is read.
  void* memory = size == 0 ? nullptr
                           : ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  // The descriptor stays open while the text is read: the chunks all come from the file
  // opened here, even when another version takes its name meanwhile.
  fd_ = fd;
  if (memory != nullptr) memory_.reset(static_cast<char*>(memory));
  memory_.get_deleter().length = size;
  text_ = std::make_unique<ChunkedText>(
      static_cast<char*>(memory), size, kChunkShift,
      [fd, info](size_t offset, std::span<char> out) { ReadAt(fd, info, offset, out); });
  return true;
}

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
  bool read = file->Open(chosen, opened);
  // libpci built with zlib names the compressed file and falls back to the plain one.
  constexpr std::string_view kGz = ".gz";
  if (!opened && chosen.size() > kGz.size() &&
      chosen.compare(chosen.size() - kGz.size(), kGz.size(), kGz) == 0) {
    chosen.resize(chosen.size() - kGz.size());
    read = file->Open(chosen, opened);
  }
  if (!opened) return file;
  file->path_ = chosen;
  if (!read) return file;
  const std::string_view magic = file->text_->View(0, 2);
  if (magic.size() == 2 && static_cast<unsigned char>(magic[0]) == 0x1F &&
      static_cast<unsigned char>(magic[1]) == 0x8B) {
    file->compressed_ = true;
    file->Close();
    return file;
  }
  file->database_ = std::make_unique<PciIdDatabase>(*file->text_);
  return file;
}

const PciIdsFile& MachinePciIds() {
  // Kept for the process, as a lookup may run on any thread until the very end.
  static const PciIdsFile* const file = PciIdsFile::LoadLibpciDefault().release();
  return *file;
}

}  // namespace lanprobe
