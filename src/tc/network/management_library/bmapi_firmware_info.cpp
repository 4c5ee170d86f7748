// The firmware, boot-code and management-firmware revisions of a Broadcom adapter.
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "tc/network/management_library/bmapi.h"
#include "tc/network/management_library/bmapi_calls.h"
#include "tc/network/management_library/bmapi_library.h"
#include "tc/network/management_library/bmapi_record.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {

// Compared with the vendor ID parsed as hexadecimal text, so "14E4", "14e4" and "0x14E4" all match
// it.
constexpr unsigned long kBroadcomVendorId = 0x14E4;
constexpr const char* kUnavailable = "unavailable";

// Graphic characters and white space of the C locale, whatever locale the host set.
bool IsPrintable(unsigned char byte) {
  // The first range holds every graphic character, the tests after it add the space and the
  // control characters tab through carriage return; a byte of 0x80 or above is never printable.
  return (byte >= 0x21 && byte <= 0x7E) || byte == ' ' || (byte >= '\t' && byte <= '\r');
}

size_t PrintableCount(std::string_view text) {
  size_t count = 0;
  // The cast keeps a byte above 0x7F from turning negative where char is signed, so it is tested
  // as its unsigned value.
  for (char byte : text) count += IsPrintable(static_cast<unsigned char>(byte)) ? 1 : 0;
  return count;
}

/// The second blank-separated word of `text`; empty when it has fewer.
std::string SecondWord(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  start = text.find_first_of(kBlanks, start);
  if (start == std::string_view::npos) return {};
  start = text.find_first_not_of(kBlanks, start);
  if (start == std::string_view::npos) return {};
  // For "bc 7.10.4" the word starts at 3 and no blank follows, so the length is npos minus 3 and
  // substr clamps it to the end, giving "7.10.4"; for "bc" alone the second search fails and the
  // result is empty.
  return std::string(text.substr(start, text.find_first_of(kBlanks, start) - start));
}

/// Debug lines of one family's firmware record.
struct FirmwareQueryLines {
  // Each member is a DebugPrint format: failed takes the result as an int, the next five take one
  // C string, and pxeFixupCount takes the printable count and the size as two unsigned values.
  const char* failed;
  const char* bootCode1;
  const char* bootCode2;
  const char* pxe;
  const char* pxeOk;
  const char* pxeFixup;
  const char* pxeFixupCount;
};

constexpr FirmwareQueryLines k57710Lines = {
    "BmapiGet57710FwInfo() failed, error code %d\n",
    "BmapiGet57710FwInfo() successful, Boot Code1 rev = %s\n",
    "BmapiGet57710FwInfo() successful, Boot Code2' rev = %s\n",
    "BmapiGet57710FwInfo() successful, pxe code rev = %s\n",
    "-->OK BmapiGet57710FwInfo() successful, pxe code rev = %s\n",
    "-->FIXUP BmapiGet57710FwInfo() successful, pxe code rev = %s\n",
    "-->FIXUP2 BmapiGet57710FwInfo() character count = %x, rev_size = %x\n",
};

constexpr FirmwareQueryLines k5706Lines = {
    "BmapiGet5706FwInfo() failed, error code %d\n",
    "BmapiGet5706FwInfo() successful, Boot Code1 rev = %s\n",
    "BmapiGet5706FwInfo() successful, Boot Code2' rev = %s\n",
    "BmapiGet5706FwInfo() successful, pxe code rev = %s\n",
    "-->OK BmapiGet5706FwInfo() successful, pxe code rev = %s\n",
    "-->FIXUP BmapiGet5706FwInfo() successful, pxe code rev = %s\n",
    "-->FIXUP2 BmapiGet5706FwInfo() character count = %x, rev_size = %x\n",
};

/// The PXE revision when every byte of it is printable, "unavailable" otherwise.
std::string CheckedPxeRevision(const std::string& pxe, const char* okLine, const char* fixupLine,
                               const char* countLine) {
  // An empty revision has zero printable bytes out of zero, so it passes and is returned empty
  // with the OK line.
  const size_t printable = PrintableCount(pxe);
  if (printable == pxe.size()) {
    DebugPrint(okLine, pxe.c_str());
    return pxe;
  }
  DebugPrint(fixupLine, pxe.c_str());
  // The classic path passes null here, so it logs no counts; for "1.2" followed by byte 0x01, the
  // boot-code families log 3 and 4 in hex.
  if (countLine != nullptr) {
    DebugPrint(countLine, static_cast<unsigned>(printable), static_cast<unsigned>(pxe.size()));
  }
  return kUnavailable;
}

void ReadClassicFirmware(const BmapiLibrary& library, bmapi::Handle handle, NetworkDevice& device) {
  // The record is zero-filled, so a string the library leaves unwritten reads as empty.
  BmapiRecord record(bmapi::kFirmwareInfoSize, bmapi::kFirmwareInfoVersion);
  const bmapi::ResultCode result = library.BmapiGetFirmwareInfo(handle, record.data());
  // On failure the device keeps whatever revisions it had, and only the code is logged.
  if (result != bmapi::kOk) {
    DebugPrint("BmapiGetFirmwareInfo() failed, error code %d\n", static_cast<int>(result));
    return;
  }
  const std::string firmware = record.String(bmapi::kFirmwareRevisionOffset);
  const std::string pxe = record.String(bmapi::kFirmwarePxeOffset);
  DebugPrint("BmapiReadFirmware() successful, fwrev = %s\n", firmware.c_str());
  DebugPrint("BmapiReadFirmware() successful, pxe code rev = %s\n", pxe.c_str());
  // The firmware revision is stored as read, while the PXE revision must first pass the printable
  // check.
  device.setFirmwareRevision(firmware);
  device.setPxeRevision(
      CheckedPxeRevision(pxe, "-->OK BmapiReadFirmware() successful, pxe code rev = %s\n",
                         "-->FIXUP BmapiReadFirmware() successful, pxe code rev = %s\n", nullptr));
}

// `query` and `version` must belong to the same family, since the record is sized for the
// boot-code layout and stamped with `version` before the call.
void ReadBootCodeFirmware(bmapi::HandleRecordFn query, uint32_t version,
                          const FirmwareQueryLines& lines, bmapi::Handle handle,
                          NetworkDevice& device) {
  BmapiRecord record(bmapi::kBootCodeInfoSize, version);
  const bmapi::ResultCode result = query(handle, record.data());
  if (result != bmapi::kOk) {
    DebugPrint(lines.failed, static_cast<int>(result));
    return;
  }
  const std::string bootCode1 = record.String(bmapi::kBootCode1Offset);
  // Boot Code2 is read only for the debug log; it sets no revision on the device.
  const std::string bootCode2 = record.String(bmapi::kBootCode2Offset);
  const std::string pxe = record.String(bmapi::kBootCodePxeOffset);
  DebugPrint(lines.bootCode1, bootCode1.c_str());
  DebugPrint(lines.bootCode2, bootCode2.c_str());
  DebugPrint(lines.pxe, pxe.c_str());
  // Boot Code1 reads "<kind> <revision>", e.g. "bc 7.10.4".
  device.setFirmwareRevision(SecondWord(bootCode1));
  device.setPxeRevision(CheckedPxeRevision(pxe, lines.pxeOk, lines.pxeFixup, lines.pxeFixupCount));
}

// Failures are logged, never raised, so it can end the cleanup paths of AddBmapiInfo without
// masking an earlier error.
void CloseLibrary(const BmapiLibrary& library) {
  const bmapi::ResultCode result = library.BmapiUninitialize();
  if (result != bmapi::kOk) DebugPrint("BmapiUninitialize() return %u\n", result);
}

// Like CloseLibrary it only logs a failure, and callers run it before CloseLibrary so diagnostic
// mode is left while the library is still initialized.
void LeaveDiagnosticMode(const BmapiLibrary& library, bmapi::Handle handle) {
  const bmapi::ResultCode result = library.BmapiUnInitDiag(handle);
  if (result != bmapi::kOk) DebugPrint("BmapiUnInitDiag() failed %u\n", result);
}

}  // namespace

// Any step after a successful BmapiInitialize ends with BmapiUninitialize, including the rethrow
// when no handle is found; only the handle lookup's failure leaves the caller with an exception.
void BMAPI::AddBmapiInfo() {
  DebugPrint("Hello from BMAPI::AddBmapiInfo()\n");
  const BmapiLibrary* loaded = nullptr;
  try {
    // A library that fails to load raises here; it is logged and the device is left without BMAPI
    // revisions rather than failing the caller.
    loaded = &Bmapi();
  } catch (const MdaError& failure) {
    DebugPrint("%s: %s\n", failure.Caption().c_str(), failure.Detail().c_str());
    return;
  }
  const BmapiLibrary& library = *loaded;
  LogBmapiVersion(library);
  bmapi::ResultCode result = library.BmapiInitialize();
  if (result != bmapi::kOk) {
    // Nothing was initialized, so there is nothing to close on this path.
    DebugPrint("BmapiInitialize() return %u\n", result);
    return;
  }

  bmapi::Handle handle = 0;
  try {
    GetBmapiHandle(device_->interfaceId().c_str(), &handle);
  } catch (const MdaError&) {
    // Closed here too, so that one adapter's failure leaves no open library behind.
    CloseLibrary(library);
    throw;
  }

  result = library.BmapiInitDiag(handle);
  // A failed entry into diagnostic mode is only logged; the queries below are still tried.
  if (result != bmapi::kOk) DebugPrint("BmapiInitDiag() failed %u\n", result);

  BmapiRecord phyNic(bmapi::kPhyNicSize, bmapi::kPhyNicVersion);
  // Only the outcome of this query is logged; its record is not read further here.
  result = library.BmapiGetPhyNic(handle, phyNic.data());
  if (result != bmapi::kOk) {
    DebugPrint("BmapiGetPhyNic() failed, error code %d\n", static_cast<int>(result));
  } else {
    DebugPrint("BmapiGetPhyNic() was successful\n");
  }

  result = library.BmapiResumeDriverEx(handle);
  if (result != bmapi::kOk) {
    DebugPrint("BmapiResumeDriverEx() failed %u\n", result);
    // Undoes diagnostic mode first, then the library initialization, in reverse order of setup.
    LeaveDiagnosticMode(library, handle);
    CloseLibrary(library);
    return;
  }

  try {
    // The 57710 test goes first and raises MdaError when its family query fails, while the 5706
    // test returns false on failure, so a handle that answers neither falls to the classic record.
    if (IsBmapi57710Family(handle)) {
      ReadBootCodeFirmware(library.BmapiGet57710FwInfo, bmapi::k57710FwInfoVersion, k57710Lines,
                           handle, *device_);
    } else if (IsBmapi5706Family(handle)) {
      ReadBootCodeFirmware(library.BmapiGet5706FwInfo, bmapi::k5706FwInfoVersion, k5706Lines,
                           handle, *device_);
    } else {
      ReadClassicFirmware(library, handle, *device_);
    }
  } catch (const MdaError& failure) {
    // The family query failed: no firmware record to read, the ASF table may still answer.
    DebugPrint("%s: %s\n", failure.Caption().c_str(), failure.Detail().c_str());
  }

  // The ASF table record takes no version stamp, only its zero-filled size.
  BmapiRecord asf(bmapi::kAsfTableSize);
  result = library.BmapiGetASFTable(handle, asf.data());
  if (result != bmapi::kOk) {
    DebugPrint("BmapiGetASFTable() failed, error code %d\n", static_cast<int>(result));
  } else {
    const std::string revision = asf.String(bmapi::kAsfRevisionOffset);
    DebugPrint("BmapiGetASFTable() successful, fwrev = %s\n", revision.c_str());
    device_->setAsfRevision(revision);
  }

  // Reached on every path past the family reads, including when they raised, so the handle always
  // leaves diagnostic mode.
  LeaveDiagnosticMode(library, handle);
  CloseLibrary(library);
}

bool IsExcludedBroadcomDevice(const NetworkDevice& device) {
  // Matched by exact text of the IDs, not by numeric value as in AddBroadcomFirmwareInfo.
  if (device.vendorId() != "14E4") return false;
  for (const char* excluded : {"1678", "1679", "165A", "165B", "163A", "16AA", "1648"}) {
    if (device.deviceId() == excluded) return true;
  }
  return false;
}

void AddBroadcomFirmwareInfo(NetworkDevice& device) {
  // Text that is not hexadecimal parses as 0 and returns here, as does any other vendor.
  if (std::strtoul(device.vendorId().c_str(), nullptr, 16) != kBroadcomVendorId) return;
  // The BMAPI object is built for every Broadcom device; only the library queries are skipped for
  // the listed device IDs.
  BMAPI bmapi(&device);
  if (!IsExcludedBroadcomDevice(device)) bmapi.AddBmapiInfo();
}

}  // namespace lanprobe
