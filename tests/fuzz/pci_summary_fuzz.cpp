// libFuzzer target: the hardware-summary library's PCI summary as the component takes it in
// during identification on the fixture machine in factory mode (parsed, indexed, matched to the
// adapters for their slots and upstream ports, copied into the reply), and as the saved
// component keeps it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "common/hardware_summary.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/sysroot.h"
#include "common/xml_object.h"
#include "common/xml_query.h"
#include "common/xml_writer.h"
#include "fuzz_support.h"
#include "tc/network/network_test_component.h"
#include "tc/network/pci_summary.h"

using lanprobe::fuzz::Expect;

extern "C" void SetFuzzPciSummary(const char* text, size_t size);

namespace {

// Every structure of the summary is found again at its own location.
void CheckIndex(const lanprobe::PciSummary& summary) {
  for (const lanprobe::XmlObject& structure : summary.document().Children()) {
    if (structure.NameIs("structure") != 0) continue;
    const std::string bus = lanprobe::GetPropertyValue(structure, "bus");
    const std::string device = lanprobe::GetPropertyValue(structure, "device");
    const std::string function = lanprobe::GetPropertyValue(structure, "function");
    const lanprobe::XmlObject* found = summary.findFunction(bus, device, function);
    Expect(found != nullptr, "a structure is found at its location");
    Expect(lanprobe::GetPropertyValue(*found, "bus") == bus &&
               lanprobe::GetPropertyValue(*found, "device") == device &&
               lanprobe::GetPropertyValue(*found, "function") == function,
           "the structure found is at that location");
  }
}

// The summary as a saved component holds it reads back the same.
void CheckSaved(const lanprobe::XmlObject& summary) {
  lanprobe::XmlObject written = summary;
  std::stringstream bytes;
  {
    lanprobe::optstream out(bytes);
    written.Serialize(out);
  }
  lanprobe::XmlObject read;
  lanprobe::iptstream in(bytes);
  read.Serialize(in);
  Expect(lanprobe::ToString(read) == lanprobe::ToString(written), "the summary reads back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  lanprobe::fuzz::EnterScratchDirectory(argc, argv);
  lanprobe::fuzz::WriteScratchFile("diagconfig.xml", "<diagconfig><factory/></diagconfig>\n");
  lanprobe::SetSysrootForTesting(LANPROBE_FIXTURES_DIR "/several");
  lanprobe::SetSummaryLibraryForTesting(LANPROBE_SUMMARY_STUB);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetFuzzPciSummary(reinterpret_cast<const char*>(data), size);
  // A summary that does not parse keeps the one before: each input starts from none.
  lanprobe::SetPciSummaryDocument(lanprobe::XmlObject());
  lanprobe::NetworkTestComponent component;
  try {
    const lanprobe::XmlObject answer(component.identifyDevices());
    Expect(answer.NameIs("idResult") == 0, "identification answers idResult");
  } catch (const lanprobe::ParseError&) {
    Expect(false, "identification answers well-formed XML");
  } catch (const lanprobe::MdaWarning&) {
    Expect(false, "identification answers despite an odd summary");
  } catch (const std::exception& error) {
    // An odd summary leaves out what depends on it, never the whole identification.
    Expect(false, error.what());
  }
  const std::shared_ptr<const lanprobe::PciSummary> summary = lanprobe::CurrentPciSummary();
  CheckIndex(*summary);
  CheckSaved(summary->document());
  return 0;
}
