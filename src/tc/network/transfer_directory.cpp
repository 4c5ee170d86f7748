// The per-run directory of the file transfer test: made fresh, removed with only its own files.
#include "tc/network/transfer_directory.h"

#include <filesystem>
#include <system_error>

#include "common/debug_log.h"
#include "common/file_system.h"
#include "common/mda_error.h"

namespace lanprobe {
namespace {

constexpr const char* kPrefix = "FileTransferTest-";

// The current directory as an absolute path, so that the run's files stay where they are
// even when the process changes directory while the run goes on.
std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string(".") : current.string();
}

}  // namespace

TransferDirectory::TransferDirectory() {
  const std::string parent = CurrentDirectory();
  const PrivateDirectory made = MakePrivateDirectory(parent, kPrefix);
  if (made.path.empty()) {
    DebugPrint("Cannot make a directory for the received files in %s: %s\n", parent.c_str(),
               made.error.c_str());
    throw MdaError("Error open file", parent + "/" + kPrefix + "XXXXXX not open for writing", "");
  }
  path_ = made.path;
}

TransferDirectory::~TransferDirectory() {
  if (done_) return;
  // A failed run leaves nothing: a partial download tells no more than its error, and a new
  // directory per failed run would pile up.
  RemoveFiles(false);
}

std::string TransferDirectory::Add(const std::string& name) {
  std::string file = path_ + "/" + name;
  files_.push_back(file);
  return file;
}

void TransferDirectory::Remove() {
  if (done_) return;
  RemoveFiles(true);
}

void TransferDirectory::RemoveFiles(bool log) noexcept {
  done_ = true;
  std::error_code ignored;
  for (const std::string& file : files_) {
    if (log) DebugPrint("DeleteFile()\n");
    std::filesystem::remove(file, ignored);
  }
  // Removes only an empty directory: anything someone else put there stays.
  std::filesystem::remove(path_, ignored);
}

}  // namespace lanprobe
