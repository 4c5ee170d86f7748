// Library loading through the dynamic loader (dlopen, dlsym).
#include <dlfcn.h>

#include <stdexcept>

#include "common/library_loader.h"

namespace lanprobe {
namespace {

constexpr size_t kMaxEntryPointName = 249;

// Any object of ours tells the loader which file holds this code.
const char kAnchor = 0;

// The directory of the file (library or program) that holds this code, with a
// trailing '/'; empty when the loader cannot tell.
std::string OwnDirectory() {
  Dl_info info{};
  if (::dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace

LibraryHandle LoadLibraryOrThrow(const std::string& fileName) {
  // dlopen of an empty name would answer the main program.
  if (fileName.empty()) throw std::runtime_error("LoadLibrary  failed: rc=0 (empty file name)");
  void* handle = nullptr;
  if (fileName.find('/') == std::string::npos) {
    const std::string directory = OwnDirectory();
    if (!directory.empty())
      handle = ::dlopen((directory + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw std::runtime_error("LoadLibrary " + fileName + " failed: rc=0 (" +
                             (reason != nullptr ? reason : "unknown reason") + ")");
  }
  return handle;
}

void* GetEntryPoint(LibraryHandle library, std::string_view name) {
  if (library == nullptr || name.empty() || name.size() > kMaxEntryPointName) return nullptr;
  return ::dlsym(library, std::string(name).c_str());
}

void FreeLibraryHandle(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace lanprobe
