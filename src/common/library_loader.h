// Loading shared libraries and finding their entry points.
#pragma once

#include <string>
#include <string_view>

namespace lanprobe {

/// Opaque handle of a loaded library.
using LibraryHandle = void*;

/// Loads `fileName`: a bare file name is looked for first in the directory of
/// the library (or program) that holds this code, then through the loader's
/// normal search path; a name with a '/' is loaded as given. Raises
/// std::runtime_error "LoadLibrary <name> failed: rc=<code> (<loader text>)"; the
/// loader gives no numeric code, so the code is 0 and the reason is the text.
LibraryHandle LoadLibraryOrThrow(const std::string& fileName);

/// The address of entry point `name`; nullptr for a null handle, an empty name,
/// a name longer than 249 characters or a missing entry point.
void* GetEntryPoint(LibraryHandle library, std::string_view name);

/// Unloads a library loaded by LoadLibraryOrThrow; a null handle is ignored.
void FreeLibraryHandle(LibraryHandle library);

/// The file name of `path` (after its last '/' or '\') cut before its first
/// ".dll" or ".so" suffix: "C:\x\korvex_dl.dll" gives "korvex_dl",
/// "/x/libkorvex_dl.so.1" gives "libkorvex_dl". A "lib" prefix stays.
std::string ModuleBaseName(std::string_view path);

}  // namespace lanprobe
