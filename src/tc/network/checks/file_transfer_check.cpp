// The file transfer test: both files over HTTP through the adapter, the block checksums of
// the data compared with the server's, then the receive rate against the link speed.
#include "tc/network/checks/file_transfer_check.h"

#include <climits>
#include <sstream>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "tc/network/adapter_enumeration.h"
#include "tc/network/checks/timeout_parameter.h"
#include "tc/network/checksum_file.h"
#include "tc/network/http_file_fetch.h"
#include "tc/network/network_device.h"
#include "tc/network/transfer_directory.h"

namespace lanprobe {
namespace {

// Read by the run itself rather than as parameter objects: the host expects min and max before
// the default, and the run reads the timeout leniently ("abc" runs with 5), which a
// range-checked parameter would refuse before the test starts.
constexpr ParameterSpec kServer{"serverIPAddress", "Server IP address",
                                "IP address of the server connecting to the device",
                                ParameterType::kString, "10.1.1.10"};
constexpr ParameterSpec kDataPath{"dataFilePath", "Data File Path",
                                  "Full Internet file path from root", ParameterType::kString,
                                  "/fileshare/SSO.DAT"};
// The checksum path carries the data path's caption: hosts show it as they always have.
constexpr ParameterSpec kChecksumPath{"crcFilePath", "Data File Path",
                                      "Full Internet file path from root", ParameterType::kString,
                                      "/fileshare/SSO.CRC.TXT"};
constexpr ParameterSpec kTimeout = TimeoutParameter(1, 30, "5");
constexpr const char* kSpeedError = "Transfer speed error";

// The request's attribute, or the default when it is absent or empty.
// An empty setting counts as none.
std::string Setting(const XmlObject& request, const ParameterSpec& spec) {
  std::string value = request.GetAttribute(spec.name);
  return value.empty() ? std::string(spec.defaultValue) : value;
}

}  // namespace

std::optional<ServerPath> SplitServerPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  ServerPath split{path.substr(0, slash + 1), path.substr(slash + 1)};
  // The file name becomes a local file: it must name a file in the current directory.
  if (split.fileName.empty() || split.fileName == "." || split.fileName == "..")
    return std::nullopt;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return split;
}

std::string ComputedChecksumName(const std::string& checksumName) {
  return checksumName.substr(0, checksumName.find(".txt")) + "2.txt";
}

int TransferTimeout(const std::string& text) {
  return leadingdecimal(text, kTimeout.DefaultNumber());
}

int TruncatedRate(double rate) {
  if (!(rate < static_cast<double>(INT_MAX))) return INT_MAX;
  if (rate <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rate);
}

bool TransferRateTooLow(int64_t expected, int64_t actual) {
  return actual < expected && expected - actual > expected / 4;
}

NetFileTransferTest::NetFileTransferTest() : NetworkTest(nullptr) {
  DebugPrint("NetFileTransferTest created\n");
  setCaption(Translate("File Transfer Test"));
  setDescription(
      Translate("The test transfers a binary file through the NIC/LOM and verifies the results"));
  flags().quick = true;
  flags().complete = true;
}

NetFileTransferTest::NetFileTransferTest(NetworkDevice& device) : NetFileTransferTest() {
  setDevice(&device);
}

XmlObject NetFileTransferTest::catalogElement() {
  XmlObject element = NetworkTest::catalogElement();
  for (const ParameterSpec& spec : {kServer, kDataPath, kChecksumPath, kTimeout}) {
    element.AddChild(spec.Element());
  }
  return element;
}

bool NetFileTransferTest::DoRun(XmlObject& request) {
  const NetworkDevice* adapter = this->adapter();
  const int64_t expectedRate = adapter != nullptr ? ReadLinkSpeed(adapter->interfaceId()) : 0;
  const std::string server = Setting(request, kServer);
  const std::string dataPath = Setting(request, kDataPath);
  const std::string checksumPath = Setting(request, kChecksumPath);
  timeout_ = TransferTimeout(request.GetAttribute(kTimeout.name));
  return Transfer(dataPath, checksumPath, server, expectedRate) == 0;
}

int NetFileTransferTest::Transfer(const std::string& dataPath, const std::string& checksumPath,
                                  const std::string& serverAddress, int64_t expectedRate) {
  const std::optional<ServerPath> data = SplitServerPath(dataPath);
  if (!data) throw MdaError("Server path error", "File path: " + dataPath, "");
  const std::optional<ServerPath> checksum = SplitServerPath(checksumPath);
  if (!checksum) throw MdaError("Server path error", "CRC32 file path: " + checksumPath, "");
  const std::string& dataName = data->fileName;
  const std::string& receivedName = checksum->fileName;
  const std::string computedName = ComputedChecksumName(receivedName);
  // One local file standing for two would compare a file with itself, or with nothing.
  if (dataName == receivedName || dataName == computedName) {
    throw MdaError("Server path error",
                   "File path: " + dataPath + " (same local file name as the checksum files)", "");
  }
  if (receivedName == computedName) {
    throw MdaError(
        "Server path error",
        "CRC32 file path: " + checksumPath + " (same local file name as its computed copy)", "");
  }
  ResetTransferWindowSizes();

  // The server's paths choose the local names, so the files go into a directory of this run's
  // own: whatever they are called, nothing else in the current directory is touched.
  TransferDirectory local;
  const std::string dataFile = local.Add(dataName);
  const std::string receivedFile = local.Add(receivedName);
  const std::string computedFile = local.Add(computedName);

  const NetworkDevice* adapter = this->adapter();
  FetchRequest fetch;
  fetch.serverAddress = serverAddress;
  fetch.interfaceName = adapter != nullptr ? adapter->interfaceId() : std::string();
  fetch.localAddress = adapter != nullptr ? adapter->ipAddress() : std::string();
  fetch.timeoutSeconds = timeout_;
  fetch.directory = checksum->directory;
  fetch.fileName = receivedName;
  fetch.localPath = receivedFile;
  FetchHttpFile(fetch);
  double rate = 0.0;
  fetch.directory = data->directory;
  fetch.fileName = dataName;
  fetch.localPath = dataFile;
  rate = FetchHttpFile(fetch);

  ComputeChecksumFile(dataFile, computedFile);
  if (const size_t block = CompareChecksumFiles(receivedFile, computedFile); block != 0) {
    DebugPrint("Mismatch at block %d\n", static_cast<int>(block));
    DebugPrint("Received and computed files kept in %s\n", local.path().c_str());
    local.Keep();
    throw MdaError("File checksum error",
                   "Checksum mismatch at block " + std::to_string(block) + "\nFiles kept in " +
                       local.path() + "\n",
                   "");
  }
  local.Remove();

  const int actual = TruncatedRate(rate);
  DebugPrint("Actual rate (mbps) = %d ", actual);
  if (TransferRateTooLow(expectedRate, actual)) {
    const int defaultSize = DefaultTransferWindowSize();
    const int newSize = NewTransferWindowSize();
    DebugPrint("%s: Expected=%d, Actual=%d, Default TcpSize= %d, New TcpSize=%d\n", kSpeedError,
               static_cast<int>(expectedRate), actual, defaultSize, newSize);
    std::ostringstream detail;
    detail << "Expected=" << expectedRate << ",Actual=" << rate
           << ",Default TcpSize=" << defaultSize << ",New TcpSize=" << newSize;
    throw MdaError(kSpeedError, detail.str(), "");
  }
  return 0;
}

}  // namespace lanprobe
