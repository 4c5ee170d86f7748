// Tests of library loading, entry points and module base names.
#include "common/library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

// Directories are cut at either '/' or '\', then a ".dll", ".so" or ".so.<version>" ending is
// dropped. A path ending in a separator, or an empty one, gives "".
TEST(ModuleBaseNameTest, KeepsTheFileNameBeforeItsLibrarySuffix) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\x\\korvex_dl.dll", "korvex_dl"},
      {"/x/libkorvex_dl.so", "libkorvex_dl"},
      {"/usr/lib/libm.so.6", "libm"},
      {"libsound.so", "libsound"},  // ".so" inside the name is not a suffix
      {"/a/b\\c/name", "name"},
      {"dir/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ModuleBaseName(c.path), c.expected) << c.path;
}

// A bare soname is found through the search path. Unknown, empty and 250-character names, and a
// null handle, all give nullptr. FreeLibraryHandle accepts null.
TEST(LibraryLoaderTest, LoadsThroughTheSearchPathAndFindsEntryPoints) {
  LibraryHandle library = LoadLibraryOrThrow("libm.so.6");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(GetEntryPoint(library, "cos"), nullptr);
  EXPECT_EQ(GetEntryPoint(library, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(GetEntryPoint(library, ""), nullptr);
  EXPECT_EQ(GetEntryPoint(library, std::string(250, 'c')), nullptr);
  EXPECT_EQ(GetEntryPoint(nullptr, "cos"), nullptr);
  FreeLibraryHandle(library);
  FreeLibraryHandle(nullptr);
}

// Each name, the empty one included, must raise an error starting "LoadLibrary <name> failed: rc=0
// (" and ending with ')'.
TEST(LibraryLoaderTest, FailureNamesTheFileAndTheLoaderReason) {
  for (const std::string name : {"liblanprobe-no-such-library.so", "/no/such/dir/libx.so", ""}) {
    try {
      LoadLibraryOrThrow(name);
      ADD_FAILURE() << "loaded " << name;
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind("LoadLibrary " + name + " failed: rc=0 (", 0), 0u) << text;
      EXPECT_EQ(text.back(), ')');
    }
  }
}

TEST(LibraryLoaderTest, LooksInItsOwnDirectoryFirst) {
  // This code is linked into the test program, so "its own directory" is the
  // program's; a library placed only there is found by bare name.
  const fs::path own = fs::read_symlink("/proc/self/exe").parent_path();
  // Finds the file libm was loaded from through the address of its cos, to get a real library to
  // copy.
  LibraryHandle system = LoadLibraryOrThrow("libm.so.6");
  Dl_info info{};
  ASSERT_NE(::dladdr(GetEntryPoint(system, "cos"), &info), 0);
  const fs::path source = info.dli_fname;
  FreeLibraryHandle(system);
  // The process id keeps concurrent runs from copying onto the same file name.
  const std::string name = "liblanprobe-loader-test-" + std::to_string(::getpid()) + ".so";
  // The copy sits only in the program's directory, so loading it by bare name proves that
  // directory is searched. Failures after this are EXPECTs and do not return early, so the remove
  // below still runs.
  fs::copy_file(source, own / name);
  LibraryHandle library = nullptr;
  EXPECT_NO_THROW(library = LoadLibraryOrThrow(name));
  EXPECT_NE(GetEntryPoint(library, "cos"), nullptr);
  FreeLibraryHandle(library);
  fs::remove(own / name);
}

}  // namespace
}  // namespace lanprobe
