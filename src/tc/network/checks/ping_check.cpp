// The ping test: parameters, the choice and check of the target, the echo run
// and the reply times written for the operator.
#include "tc/network/checks/ping_check.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "tc/network/checks/timeout_parameter.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

std::atomic<EchoEngine> echoEngine{nullptr};

constexpr ParameterSpec kTimeout = TimeoutParameter(1, 30, "5");
// Its default is the adapter's own: its DHCP server, gateway or first name server.
constexpr ParameterSpec kRemoteIp{"remoteIP", "IP Address to Ping",
                                  "IP Address of a remote machine that can be pinged",
                                  ParameterType::kString, nullptr};
constexpr ParameterSpec kDhcpPing{
    "dhcpPing", "Enable DHCP ping",     "Pings the DHCP server", ParameterType::kBool, "0", 0,
    1,          RangePlace::kBeforeType};
constexpr size_t kMaxDottedQuad = 15;

std::string DefaultRemoteIp(const NetworkDevice* adapter) {
  if (adapter == nullptr) return "0.0.0.0";
  for (NetField which : {NetField::kDhcpServer, NetField::kGateway, NetField::kDns1}) {
    if (!adapter->field(which).empty()) return adapter->field(which);
  }
  return "0.0.0.0";
}

// Leading decimal digits, kept within the parameter's range (an unbounded or
// zero wait would make the test meaningless); text not starting with a digit
// gives the default.
uint32_t ParseTimeout(const std::string& text) {
  const int value = leadingdecimal(text, kTimeout.DefaultNumber());
  return std::clamp(static_cast<uint32_t>(value), static_cast<uint32_t>(kTimeout.min),
                    static_cast<uint32_t>(kTimeout.max));
}

// A target written in single quotes loses them.
std::string WithoutQuotes(const std::string& target) {
  const std::string trimmed = trimblank(target);
  if (trimmed.size() >= 2 && trimmed.front() == '\'' && target.rfind('\'') == trimmed.size() - 1) {
    DebugPrint("removing quotation marks around IP address: %s\n", target.c_str());
    return target.substr(1, trimmed.size() - 2);
  }
  return target;
}

bool IsDottedQuad(const std::string& target) {
  const std::string trimmed = trimblank(target);
  if (trimmed.empty() || target == "0.0.0.0" || trimmed.size() > kMaxDottedQuad) return false;
  if (!std::all_of(target.begin(), target.end(),
                   [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    return false;
  }
  return std::count(target.begin(), target.end(), '.') == 3;
}

std::string Milliseconds(uint64_t microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(microseconds) / 1000.0);
  return text;
}

void WriteReplies(std::ostream& output, const EchoReport& report) {
  if (report.replies.empty()) return;
  uint64_t least = report.replies.front().microseconds;
  uint64_t most = least;
  uint64_t total = 0;
  for (const EchoReply& reply : report.replies) {
    output << "Reply from " << reply.source << ": time=" << Milliseconds(reply.microseconds)
           << " ms\n";
    least = std::min(least, reply.microseconds);
    most = std::max(most, reply.microseconds);
    total += reply.microseconds;
  }
  output << "min/avg/max = " << Milliseconds(least) << "/"
         << Milliseconds(total / report.replies.size()) << "/" << Milliseconds(most) << " ms\n";
}

}  // namespace

void SetEchoEngine(EchoEngine engine) {
  echoEngine.store(engine);
}

NetCableTest::NetCableTest() : NetworkTest(nullptr) {}

NetCableTest::NetCableTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Ping Test"));
  setDescription(
      Translate("Pings the specified IP address four times in order to obtain minimum, maximum "
                "and average ping times."));
  flags().fieldtest = true;
}

XmlObject NetCableTest::catalogElement() {
  XmlObject element = NetworkTest::catalogElement();
  element.AddChild(kTimeout.Element());
  element.AddChild(kRemoteIp.Element(DefaultRemoteIp(adapter())));
  element.AddChild(kDhcpPing.Element());
  return element;
}

bool NetCableTest::DoRun(XmlObject& request) {
  timeout_ = ParseTimeout(kTimeout.Read(request));
  const bool dhcpPing = trimblank(kDhcpPing.Read(request)) == "1";
  const NetworkDevice* adapter = this->adapter();
  const std::string ownAddress = adapter != nullptr ? adapter->ipAddress() : std::string();

  std::string target;
  if (dhcpPing) {
    if (adapter != nullptr) target = adapter->dhcpServer();
  } else {
    target = kRemoteIp.Read(request);
    if (target.empty()) {
      // The log line speaks of the DHCP address, but the established target is the
      // adapter's own address: a ping of itself that checks the stack, not the cable.
      DebugPrint("remote IP was not specified.  Setting target to DHCP IP.\n");
      target = ownAddress;
    }
  }
  target = WithoutQuotes(target);
  if (!IsDottedQuad(target)) throw MdaError("IP address invalid", "IP Address:  " + target, "");

  EchoRequest echo;
  echo.target = target;
  echo.bindAddress = ownAddress;
  if (adapter != nullptr) echo.interfaceName = adapter->interfaceId();
  echo.timeoutMs = timeout_ * 1000;
  EchoReport report;
  const EchoEngine engine = echoEngine.load();
  const bool answered = engine != nullptr ? engine(echo, report) : PingFourTimes(echo, report);
  WriteReplies(output(), report);
  if (!answered) throw MdaError("Could not ping remote machine", "IP address:  " + target, "");
  return true;
}

void NetCableTest::Serialize(ptstream& stream) {
  NetworkTest::Serialize(stream);
  stream.Transfer(timeout_);
}

}  // namespace lanprobe
