// The speed test: the operator's expected speed against the interface's negotiated speed.
#include "tc/network/nic_speed_test.h"

#include <cstdint>
#include <typeinfo>

#include "common/mda_error.h"
#include "common/persistence_factory.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "tc/network/adapter_enumeration.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {
const PersistentRegistrar<NICSpeedTest> kNICSpeedTestRegistrar;

constexpr int kDefaultSpeed = 10;

// The leading decimal digits of the text when it starts with one (capped at the
// largest int), otherwise the default.
int ExpectedLinkSpeed(const std::string& text) {
  return leadingdecimal(text, kDefaultSpeed);
}

}  // namespace

NICSpeedTest::NICSpeedTest(NetworkDevice& device) : Test("speedTest", &device) {
  setCaption(Translate("Generic Speed Test"));
  setDescription(
      Translate("This test verifies the NIC's connection speed (10/100/1G MBPS).  If Auto-sense is "
                "enabled, the test verifies that the correct speed was identified."));
  flags().interactive = true;
  flags().quick = true;
  flags().complete = true;
  flags().singleThread = true;
}

std::string NICSpeedTest::catalogEntry() {
  // Written here rather than as a NumericParameter: the host expects min and max
  // before type, and the run reads the text leniently ("auto", "100Mb"), which a
  // range-checked parameter would refuse before the test starts.
  XmlObject element(Test::catalogEntry());
  XmlObject parameter;
  parameter.name = "parameter";
  parameter.SetAttribute("name", "Speed");
  parameter.SetAttribute("caption", Translate("Speed"));
  parameter.SetAttribute("description", Translate("Specify expected speed of the network device"));
  parameter.SetAttribute("min", "0");
  parameter.SetAttribute("max", "10000");
  parameter.SetAttribute("type", "int");
  parameter.SetAttribute("defaultValue", "10");
  element.AddChild(std::move(parameter));
  return ToString(element);
}

bool NICSpeedTest::DoRun(XmlObject& request) {
  const int expected = ExpectedLinkSpeed(request.GetAttribute("Speed", "10"));
  const auto* adapter = dynamic_cast<const NetworkDevice*>(device());
  // Kept at full width: links of 100 Gbit/s and more do not fit in 16 bits.
  const uint32_t actual = adapter != nullptr ? ReadLinkSpeed(adapter->interfaceId()) : 0;
  if (expected >= 0 && static_cast<uint32_t>(expected) == actual) return true;
  throw MdaError(
      "Connection speed did not match",
      "expected speed=" + std::to_string(expected) + ", actual speed=" + std::to_string(actual),
      "");
}

void NICSpeedTest::Serialize(ptstream& stream) {
  Test::Serialize(stream);
}

Persistent* NICSpeedTest::Assign(const Persistent& other) {
  if (typeid(other) != typeid(NICSpeedTest)) return nullptr;
  if (&other != this) *this = static_cast<const NICSpeedTest&>(other);
  return this;
}

std::unique_ptr<Persistent> NICSpeedTest::Clone() const {
  return std::make_unique<NICSpeedTest>(*this);
}

}  // namespace lanprobe
