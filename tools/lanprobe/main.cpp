// lanprobe: command-line host that loads liblanprobe.so as a diagnostics host does
// and prints the reply of one command (catalog, id, or a raw XML command).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/component_library.h"

namespace {

// Events and progress are not shown yet; the reply carries the result.
char* IgnoreMessage(const char*) { return nullptr; }

std::string LibraryPath() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "liblanprobe.so";
  return (self.parent_path() / "liblanprobe.so").string();
}

int Usage() {
  std::fprintf(stderr, "usage: lanprobe [id | catalog | version | send XML]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = "<id/>";
  if (argc >= 2) {
    const std::string verb = argv[1];
    if (verb == "id") command = "<id/>";
    else if (verb == "catalog") command = "<catalog/>";
    else if (verb == "version") command = "<getDiagVersion/>";
    else if (verb == "send" && argc == 3) command = argv[2];
    else return Usage();
  }
  std::string error;
  auto library = lanprobe::host::ComponentLibrary::Load(LibraryPath(), error);
  if (!library) {
    std::fprintf(stderr, "lanprobe: %s\n", error.c_str());
    return 2;
  }
  library->exports().Initialize("<init component='lanprobe'/>");
  library->RegisterCallback(IgnoreMessage);
  std::fputs(library->Execute(command).c_str(), stdout);
  library->exports().Uninitialize(nullptr);
  return 0;
}
