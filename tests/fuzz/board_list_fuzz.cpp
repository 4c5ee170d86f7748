// libFuzzer target: a board list file (./allboards.xml) as the board-name and board-attribute
// look-ups of discovery read it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/board_list.h"
#include "common/xml_object.h"
#include "fuzz_support.h"

using lanprobe::fuzz::Expect;

namespace {

struct BoardIds {
  uint16_t vendor, device, subVendor, subsystem;
};

// Boards that the seeds name, and one that no list names.
constexpr BoardIds kBoards[] = {
    {0x8086, 0x10D3, 0x1F7A, 0x7044}, {0x14E4, 0x1657, 0x103C, 0x22BE}, {0, 0, 0, 0}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  lanprobe::fuzz::EnterScratchDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lanprobe::fuzz::WriteScratchFile("allboards.xml", lanprobe::fuzz::AsText(data, size));
  // The lists are re-read when a file changes; within one second the change may look the same.
  lanprobe::ResetBoardListsForTesting();
  for (const BoardIds& ids : kBoards) {
    try {
      std::string name;
      const bool named =
          lanprobe::GetBoardName(name, ids.vendor, ids.device, ids.subVendor, ids.subsystem);
      Expect(named == !name.empty(), "a board name is answered exactly when found");
      std::string phyType;
      const bool found = lanprobe::GetBoardAttribute("PhyType", phyType, ids.vendor, ids.device,
                                                     ids.subVendor, ids.subsystem);
      Expect(found == !phyType.empty(), "an attribute is answered exactly when found");
    } catch (const lanprobe::ParseError&) {
      // A malformed list is the caller's to report.
    }
  }
  return 0;
}
