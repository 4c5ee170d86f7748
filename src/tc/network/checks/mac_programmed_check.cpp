// The MAC address verification test: format and blank-address checks of the discovered address.
#include "tc/network/checks/mac_programmed_check.h"

#include <array>
#include <cstddef>
#include <string>

#include "common/mda_error.h"
#include "common/translation.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {

constexpr size_t kMacTextLength = 17;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The six bytes of "XX-XX-XX-XX-XX-XX"; false for any other text.
bool ParseMacText(const std::string& text, std::array<int, 6>& bytes) {
  if (text.size() != kMacTextLength) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[3 * i]);
    const int low = HexDigit(text[3 * i + 1]);
    if (high < 0 || low < 0) return false;
    if (i + 1 < bytes.size() && text[3 * i + 2] != '-') return false;
    bytes[i] = high * 16 + low;
  }
  return true;
}

}  // namespace

MACaddrVerifyTest::MACaddrVerifyTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("MAC Address Verification Test"));
  setDescription(
      Translate("This test verifies that the NIC MAC address in the NIC EEPROM has been "
                "programmed.  The test will verify that the MAC address value is not all zeros "
                "or ones."));
  flags().quick = true;
  flags().complete = true;
  flags().fieldtest = true;
}

bool MACaddrVerifyTest::DoRun(XmlObject& /*request*/) {
  const NetworkDevice* adapter = this->adapter();
  std::array<int, 6> bytes{};
  // A text that is not six byte pairs was never programmed properly either.
  if (adapter == nullptr || !ParseMacText(adapter->macAddress(), bytes)) {
    throw MdaError("Invalid MAC address", "", "");
  }
  bool allSame = true;
  for (const int byte : bytes) allSame = allSame && byte == bytes[0];
  if (allSame && (bytes[0] == 0x00 || bytes[0] == 0xFF)) {
    throw MdaError("Invalid MAC address", "", "");
  }
  return true;
}

}  // namespace lanprobe
