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

// Empty until EnterScratchDirectory runs. A second call returns early while this is set, and
// ScratchFile refuses to name files before it is set.
std::string g_directory;                 // the scratch directory, once made
// Being a set, a name written on every input is recorded once, and its parent directories are made
// only on its first use.
std::set<std::string> g_files;           // names written there, removed at exit
// Kept in creation order so that RemoveScratchDirectory can walk it backwards and empty children
// before their parents.
std::vector<std::string> g_directories;  // directories made there, in the order made

// Files are unlinked before any directory is removed, because rmdir removes only empty
// directories.
void RemoveScratchDirectory() {
  for (const std::string& name : g_files) ::unlink((g_directory + "/" + name).c_str());
  for (auto it = g_directories.rbegin(); it != g_directories.rend(); ++it) {
    ::rmdir((g_directory + "/" + *it).c_str());
  }
  ::rmdir(g_directory.c_str());
}

// Makes the directories above `name` that do not exist yet.
void MakeParents(const std::string& name) {
  // Each slash ends one ancestor. For "sys/class/net/eth0/ifindex" this makes "sys", "sys/class",
  // "sys/class/net" and "sys/class/net/eth0", in that order.
  for (size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string directory = name.substr(0, slash);
    // mkdir fails on a directory that already exists, so only directories made here are recorded
    // and later removed.
    if (::mkdir((g_directory + "/" + directory).c_str(), 0700) == 0) {
      g_directories.push_back(directory);
    }
  }
}

}  // namespace

void Expect(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
  // Aborting makes libFuzzer treat a broken expectation as a crash, so it saves and minimises the
  // input.
  std::abort();
}

std::string_view TakeLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  // A trailing line feed leaves `rest` empty: "a\n" gives the line "a" and an empty rest.
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

// The arguments with relative paths made absolute against the directory `base`, and an artifact
// prefix added when none is given (its default is the current directory).
void AnchorArguments(const std::string& base, int* argc, char*** argv) {
  // Static because libFuzzer keeps using argv after LLVMFuzzerInitialize returns. The pointers are
  // taken only after every string has been appended, so no later push_back can move the buffers
  // they point into.
  static std::vector<std::string> anchored;
  static std::vector<char*> pointers;
  const auto absolute = [&](const std::string& path) {
    // An empty or absolute path is kept as it is. With base "/home/u", "corpus" becomes
    // "/home/u/corpus".
    return path.empty() || path.front() == '/' ? path : base + "/" + path;
  };
  bool prefixGiven = false;
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    if (i == 0) {
      anchored.push_back(argument);
      continue;
    }
    // Arguments that are not flags are corpus folders or input files.
    if (argument.empty() || argument.front() != '-') {
      anchored.push_back(absolute(argument));
      continue;
    }
    for (const std::string flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      if (argument.starts_with(flag)) {
        argument = flag + absolute(argument.substr(flag.size()));
        prefixGiven = prefixGiven || flag == "-artifact_prefix=";
      }
    }
    anchored.push_back(argument);
  }
  // Without this, crash files would land in the scratch directory that is deleted at exit.
  if (!prefixGiven) anchored.push_back("-artifact_prefix=" + base + "/");
  for (std::string& argument : anchored) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(anchored.size());
  *argv = pointers.data();
}

void EnterScratchDirectory(int* argc, char*** argv) {
  if (!g_directory.empty()) return;
  std::string base(4096, '\0');
  // Paths longer than the 4096-byte buffer make getcwd fail, which ends the run.
  Expect(::getcwd(base.data(), base.size()) != nullptr, "the current directory is known");
  base.resize(base.find('\0'));
  // The base is the directory read before chdir, so relative arguments keep naming the caller's
  // folders.
  AnchorArguments(base, argc, argv);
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
  // insert reports true only for a new name, so parent directories are made once per name.
  if (g_files.insert(name).second) MakeParents(name);
  return g_directory + "/" + name;
}

void WriteScratchFile(const std::string& name, std::string_view content) {
  // "wb" truncates the file, replacing earlier content.
  std::FILE* file = std::fopen(ScratchFile(name).c_str(), "wb");
  Expect(file != nullptr, "a scratch file can be written");
  const size_t written = std::fwrite(content.data(), 1, content.size(), file);
  // fclose is checked as well, because buffered data can fail to be written only when it is
  // flushed.
  Expect(std::fclose(file) == 0 && written == content.size(), "a scratch file is written whole");
}

}  // namespace lanprobe::fuzz
