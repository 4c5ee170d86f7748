// The tests' view of libbmapi.so: every operation looked up by its exported name.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "contracts/bmapi_abi.h"

namespace lanprobe::bmapi::testing {

// Each operation in LANPROBE_BMAPI_OPERATIONS becomes a function-pointer member, looked up under
// its exported name. A member stays null when the library did not open or does not export that
// name.
struct LoadedBmapi {
  // RTLD_NOW makes unresolved symbols fail at dlopen rather than at first call. RTLD_LOCAL keeps
  // the library's symbols out of lookups made for other libraries.
  LoadedBmapi() : library(dlopen(BMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
#define LANPROBE_BMAPI_LOOK_UP(ordinal, name, type) \
  if (library != nullptr) name = reinterpret_cast<type>(dlsym(library, #name));
    LANPROBE_BMAPI_OPERATIONS(LANPROBE_BMAPI_LOOK_UP)
#undef LANPROBE_BMAPI_LOOK_UP
  }
  ~LoadedBmapi() {
    if (library != nullptr) dlclose(library);
  }
  // Copying is deleted, so only one object ever calls dlclose on a given handle.
  LoadedBmapi(const LoadedBmapi&) = delete;
  LoadedBmapi& operator=(const LoadedBmapi&) = delete;

  // Null when dlopen failed; the fixture checks this and reports dlerror.
  void* library;
#define LANPROBE_BMAPI_MEMBER(ordinal, name, type) type name = nullptr;
  LANPROBE_BMAPI_OPERATIONS(LANPROBE_BMAPI_MEMBER)
#undef LANPROBE_BMAPI_MEMBER
};

/// A zeroed record of `size` bytes with `version` in its first field.
inline std::vector<unsigned char> Record(uint32_t size, uint32_t version) {
  std::vector<unsigned char> record(size, 0);
  // The version is copied into bytes 0..3 in host byte order; size must be at least 4.
  std::memcpy(record.data(), &version, sizeof(version));
  return record;
}

// Reads a 32-bit value in host byte order at a byte offset. memcpy means the offset needs no
// alignment, but offset plus 4 must lie inside the record.
inline uint32_t Field(const std::vector<unsigned char>& record, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, record.data() + offset, sizeof(value));
  return value;
}

// Returns the NUL-terminated text starting at offset, so a terminator must lie inside the record.
inline std::string Text(const std::vector<unsigned char>& record, uint32_t offset) {
  return reinterpret_cast<const char*>(record.data() + offset);
}

}  // namespace lanprobe::bmapi::testing
