// libFuzzer target: a saved component read back as Initialize reads it (RestoreComponent on the
// file named by persistentFilename). A component that reads back is saved again, and what it
// saves must read back and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/persistence_factory.h"
#include "fuzz_support.h"
#include "interface/component_lifecycle.h"

using lanprobe::fuzz::Expect;

namespace {

std::string Saved(lanprobe::TestComponent& component, const std::string& name) {
  const std::string path = lanprobe::fuzz::ScratchFile(name);
  Expect(lanprobe::SaveComponent(component, path), "a restored component can be saved");
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  lanprobe::fuzz::EnterScratchDirectory(argc, argv);
  // Every persistable class must be linked in, or the fuzzer would only see "unregistered".
  for (const char* name : {"NetworkTestComponent", "NetworkDevice", "XmlObject", "NetLinkTest"}) {
    Expect(lanprobe::PersistenceFactory::Instance().Find(name) != nullptr,
           "the persistable classes are registered");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lanprobe::fuzz::WriteScratchFile("saved.bin", lanprobe::fuzz::AsText(data, size));
  std::unique_ptr<lanprobe::TestComponent> restored =
      lanprobe::RestoreComponent(lanprobe::fuzz::ScratchFile("saved.bin"));
  if (!restored) return 0;
  const std::string first = Saved(*restored, "first.bin");
  std::unique_ptr<lanprobe::TestComponent> again =
      lanprobe::RestoreComponent(lanprobe::fuzz::ScratchFile("first.bin"));
  Expect(again != nullptr, "what a restored component saves reads back");
  Expect(Saved(*again, "second.bin") == first, "and saves to the same bytes");
  return 0;
}
