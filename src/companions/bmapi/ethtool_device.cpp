// The management library's ethtool ioctls, each on a datagram socket of its own so that
// concurrent callers share nothing.
#include "ethtool_device.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace lanprobe::bmapi {
namespace {

// A driver with more self-tests than this is answering nonsense.
constexpr uint32_t kMaxSelfTests = 256;

// Owns one AF_INET datagram socket, used only as a handle for SIOCETHTOOL. Copying is deleted so
// the descriptor is closed exactly once.
class ControlSocket {
 public:
  // A failed socket() leaves fd_ negative rather than throwing. Ethtool then reports the failure
  // on first use. SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  ControlSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~ControlSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  // Sends one ethtool command; 0 or errno.
  int Ethtool(const std::string& interfaceName, void* command) const {
    // Gives the socket failure's errno if it is still set, else EIO, so a request that was never
    // sent never reads as 0.
    if (fd_ < 0) return errno != 0 ? errno : EIO;
    // IFNAMSIZ counts the terminating NUL, so a name of IFNAMSIZ characters or more cannot fit.
    // Because `request` is zeroed, the copied name stays NUL-terminated.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return ENODEV;
    ifreq request{};
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
    // The kernel reads the command from this buffer and writes its answer back into the same
    // buffer. It must therefore be large enough for the reply.
    request.ifr_data = static_cast<char*>(command);
    return ::ioctl(fd_, SIOCETHTOOL, &request) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Kernel text fields need not end in NUL when full, so strnlen stops at `size`.
std::string FixedText(const char* text, std::size_t size) {
  return std::string(text, strnlen(text, size));
}

// Returns the number of self-tests and passes back the errno through `error`. It tries
// ETHTOOL_GSSET_INFO first and falls back to ETHTOOL_GDRVINFO only on EOPNOTSUPP.
uint32_t SelfTestCount(const ControlSocket& socket, const std::string& interfaceName, int& error) {
  // ethtool_sset_info is followed by one 32-bit count per set asked for.
  uint64_t buffer[sizeof(ethtool_sset_info) / 8 + 1] = {};
  // The uint64_t array aligns the struct and leaves room for the single 32-bit count that follows
  // it.
  auto* request = reinterpret_cast<ethtool_sset_info*>(buffer);
  request->cmd = ETHTOOL_GSSET_INFO;
  request->sset_mask = 1ULL << ETH_SS_TEST;
  error = socket.Ethtool(interfaceName, request);
  // The kernel clears mask bits for sets the driver lacks. A cleared test bit means no tests, with
  // error still 0.
  if (error == 0) return (request->sset_mask & (1ULL << ETH_SS_TEST)) ? request->data[0] : 0;
  // Any error other than EOPNOTSUPP ends the query, and `error` carries it back.
  if (error != EOPNOTSUPP) return 0;
  // Older kernels count the tests in the driver information only.
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  error = socket.Ethtool(interfaceName, &info);
  return error == 0 ? info.testinfo_len : 0;
}

}  // namespace

std::optional<uint32_t> InterfaceIndex(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return std::nullopt;
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return std::nullopt;
  return index;
}

std::optional<std::string> InterfaceName(uint32_t index) {
  char name[IF_NAMESIZE] = {};
  // Index 0 never names an interface, so it is refused without asking the kernel.
  if (index == 0 || ::if_indextoname(index, name) == nullptr) return std::nullopt;
  return FixedText(name, sizeof(name));
}

int ReadDriverInfo(const std::string& interfaceName, DriverInfo& info) {
  ethtool_drvinfo request{};
  request.cmd = ETHTOOL_GDRVINFO;
  const int error = ControlSocket().Ethtool(interfaceName, &request);
  if (error != 0) return error;
  info.driver = FixedText(request.driver, sizeof(request.driver));
  info.fwVersion = FixedText(request.fw_version, sizeof(request.fw_version));
  info.eromVersion = FixedText(request.erom_version, sizeof(request.erom_version));
  return 0;
}

int ReadSelfTestNames(const std::string& interfaceName, std::vector<std::string>& names) {
  // Cleared first, so every return, errors included, leaves no stale names.
  names.clear();
  const ControlSocket socket;
  int error = 0;
  const uint32_t count = SelfTestCount(socket, interfaceName, error);
  // EOPNOTSUPP from both queries means the driver offers no test names. That is success with an
  // empty list.
  if (error == EOPNOTSUPP) return 0;
  if (error != 0) return error;
  if (count == 0) return 0;
  // The count is capped before sizing the buffer, so a bad count cannot make it huge.
  if (count > kMaxSelfTests) return EPROTO;
  const std::size_t bytes = sizeof(ethtool_gstrings) + std::size_t{count} * ETH_GSTRING_LEN;
  // Rounds up to whole 64-bit words for alignment. For example, 5 tests need the header plus 5 ×
  // ETH_GSTRING_LEN bytes, rounded up to a multiple of 8.
  auto buffer = std::make_unique<uint64_t[]>((bytes + 7) / 8);
  auto* request = reinterpret_cast<ethtool_gstrings*>(buffer.get());
  request->cmd = ETHTOOL_GSTRINGS;
  request->string_set = ETH_SS_TEST;
  // len tells the kernel how many strings the buffer has room for.
  request->len = count;
  error = socket.Ethtool(interfaceName, request);
  if (error != 0) return error;
  const auto* text = reinterpret_cast<const char*>(buffer.get()) + sizeof(ethtool_gstrings);
  // Takes the smaller of the kernel's len and `count`, so the loop never reads past the buffer.
  const uint32_t returned = request->len < count ? request->len : count;
  for (uint32_t i = 0; i < returned; ++i) {
    names.push_back(FixedText(text + std::size_t{i} * ETH_GSTRING_LEN, ETH_GSTRING_LEN));
  }
  return 0;
}

int RunSelfTests(const std::string& interfaceName, bool offline, bool externalLoopback,
                 SelfTestOutcome& outcome) {
  // Reset first, so any failure leaves an empty outcome.
  outcome = {};
  const ControlSocket socket;
  int error = 0;
  const uint32_t count = SelfTestCount(socket, interfaceName, error);
  // Unlike ReadSelfTestNames, EOPNOTSUPP is passed back here, because there is nothing to run.
  if (error != 0) return error;
  if (count == 0) return EOPNOTSUPP;
  if (count > kMaxSelfTests) return EPROTO;
  // The header words, plus one spare word, plus one 64-bit result per test.
  auto buffer = std::make_unique<uint64_t[]>(sizeof(ethtool_test) / 8 + 1 + count);
  auto* request = reinterpret_cast<ethtool_test*>(buffer.get());
  request->cmd = ETHTOOL_TEST;
  request->len = count;
  // make_unique value-initializes the array, so flags start at 0 and carry only the modes asked
  // for.
  if (offline) request->flags |= ETH_TEST_FL_OFFLINE;
  if (externalLoopback) request->flags |= ETH_TEST_FL_EXTERNAL_LB;
  error = socket.Ethtool(interfaceName, request);
  if (error != 0) return error;
  // Both flags come from the kernel's reply, not from the request. A driver may skip offline or
  // external tests it was asked for.
  outcome.ranOffline = (request->flags & ETH_TEST_FL_OFFLINE) != 0;
  outcome.externalLoopbackDone = (request->flags & ETH_TEST_FL_EXTERNAL_LB_DONE) != 0;
  const uint32_t returned = request->len < count ? request->len : count;
  // One 64-bit result per test, in the order of the names from ReadSelfTestNames.
  outcome.slots.assign(request->data, request->data + returned);
  return 0;
}

int BlinkLeds(const std::string& interfaceName, uint32_t seconds) {
  ethtool_value request{};
  request.cmd = ETHTOOL_PHYS_ID;
  // data is the blink duration in seconds, passed unchanged to the driver.
  request.data = seconds;
  return ControlSocket().Ethtool(interfaceName, &request);
}

}  // namespace lanprobe::bmapi
