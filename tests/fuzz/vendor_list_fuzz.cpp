// libFuzzer target: the vendor list file (./pcivendors.txt) as the vendor-name look-up reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/vendor_list.h"
#include "fuzz_support.h"

using lanprobe::fuzz::Expect;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  lanprobe::fuzz::EnterScratchDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = lanprobe::fuzz::AsText(data, size);
  lanprobe::fuzz::WriteScratchFile("pcivendors.txt", text);
  lanprobe::ResetVendorListForTesting();
  // The ids the first lines name, so that the search reaches entries of every part of the list.
  std::string_view rest = text;
  for (int line = 0; line < 8 && !rest.empty(); ++line) {
    const std::string first(lanprobe::fuzz::TakeLine(rest));
    const unsigned long id = std::strtoul(first.c_str(), nullptr, 16);
    std::string name = "untouched";
    if (!lanprobe::GetVendorName(static_cast<uint16_t>(id), name)) {
      Expect(name == "untouched", "a failed look-up leaves the name alone");
    } else {
      Expect(name.empty() || static_cast<unsigned char>(name.back()) > ' ',
             "a name ends in neither blanks nor control bytes");
    }
  }
  for (const uint16_t id : {0x0000, 0x8086, 0x14E4, 0xFFFF}) {
    std::string name;
    (void)lanprobe::GetVendorName(id, name);
  }
  return 0;
}
