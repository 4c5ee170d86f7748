// Helpers shared by the fuzz targets.
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace lanprobe::fuzz {
namespace {

std::string g_directory;                 // the scratch directory, once made
std::set<std::string> g_files;           // names written there, removed at exit
std::vector<std::string> g_directories;  // directories made there, in the order made

void RemoveScratchDirectory() {
  for (const std::string& name : g_files) ::unlink((g_directory + "/" + name).c_str());
  for (auto it = g_directories.rbegin(); it != g_directories.rend(); ++it) {
    ::rmdir((g_directory + "/" + *it).c_str());
  }
  ::rmdir(g_directory.c_str());
}

// Makes the directories above `name` that do not exist yet.
void MakeParents(const std::string& name) {
  for (size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string directory = name.substr(0, slash);
    if (::mkdir((g_directory + "/" + directory).c_str(), 0700) == 0) {
      g_directories.push_back(directory);
    }
  }
}

}  // namespace

void Expect(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
  std::abort();
}

std::string_view TakeLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

void EnterScratchDirectory() {
  if (!g_directory.empty()) return;
  const char* temp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/lanprobe-fuzz-XXXXXX";
  Expect(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
  g_directory = pattern;
  Expect(::chdir(g_directory.c_str()) == 0, "the scratch directory can be entered");
  ::setenv("LANPROBE_SYSROOT", g_directory.c_str(), 1);
  std::atexit(RemoveScratchDirectory);
}

std::string ScratchFile(const std::string& name) {
  Expect(!g_directory.empty(), "the scratch directory is entered before files are named");
  if (g_files.insert(name).second) MakeParents(name);
  return g_directory + "/" + name;
}

void WriteScratchFile(const std::string& name, std::string_view content) {
  std::FILE* file = std::fopen(ScratchFile(name).c_str(), "wb");
  Expect(file != nullptr, "a scratch file can be written");
  const size_t written = std::fwrite(content.data(), 1, content.size(), file);
  Expect(std::fclose(file) == 0 && written == content.size(), "a scratch file is written whole");
}

}  // namespace lanprobe::fuzz
