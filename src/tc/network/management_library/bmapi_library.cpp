// Resolves the management library's operations once, by their exported names.
#include "tc/network/management_library/bmapi_library.h"

#include <exception>
#include <mutex>
#include <optional>

#include "common/library_loader.h"
#include "common/mda_error.h"
#include "common/settings.h"

namespace lanprobe {

namespace {

constexpr const char* kLoadFailedCaption = "Could not load BMAPI";

template <typename Signature>
bool Resolve(LibraryHandle library, const char* name, Signature& entry) {
  // GetEntryPoint's untyped address is cast to the entry's own signature, so each call is made
  // through the typed pointer.
  entry = reinterpret_cast<Signature>(GetEntryPoint(library, name));
  return entry != nullptr;
}

}  // namespace

BmapiLibrary LoadBmapiLibrary(const std::string& fileName) {
  LibraryHandle library = nullptr;
  try {
    // Any loader exception is rewrapped so callers only need to catch MdaError.
    library = LoadLibraryOrThrow(fileName);
  } catch (const std::exception& failure) {
    throw MdaError(kLoadFailedCaption, failure.what(), "");
  }
  BmapiLibrary operations;
// Expanded once per operation; the first name that does not resolve unloads the library and names
// that operation and its ordinal in the detail.
#define LANPROBE_BMAPI_RESOLVE(ordinal, name, Signature)                                          \
  if (!Resolve(library, #name, operations.name)) {                                                \
    FreeLibraryHandle(library);                                                                   \
    throw MdaError(kLoadFailedCaption, fileName + " lacks " #name " (ordinal " #ordinal ")", ""); \
  }
  LANPROBE_BMAPI_OPERATIONS(LANPROBE_BMAPI_RESOLVE)
#undef LANPROBE_BMAPI_RESOLVE
  // Kept loaded: the operations are used for the rest of the process.
  return operations;
}

const BmapiLibrary& Bmapi() {
  static std::mutex guard;
  static std::optional<BmapiLibrary> loaded;
  // The lock makes concurrent first calls load once; `loaded` is set only when LoadBmapiLibrary
  // returns, so after a throw it stays empty and the next call retries.
  std::lock_guard lock(guard);
  if (!loaded) {
    // No setting means the default file name from the interface contracts.
    const char* fileName = ReadSetting(Setting::kBmapiLibrary);
    loaded = LoadBmapiLibrary(fileName != nullptr ? fileName : bmapi::kLibraryFileName);
  }
  return *loaded;
}

}  // namespace lanprobe
