// The file transfer test: fetches a data file and its checksum file over HTTP through the
// adapter, checks the data block by block and the transfer rate against the link speed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

/// A server path split at its last "/".
struct ServerPath {
  std::string directory;  ///< up to and including the last "/"
  std::string fileName;   ///< the rest: the local file name
};

/// Splits a server path; nullopt when it has no "/", when the file name is empty, "." or "..",
/// or when the path holds a control character (it would break the request line).
/// The file name names the local copy inside the run's own directory.
std::optional<ServerPath> SplitServerPath(const std::string& path);

/// The name the computed checksum file gets: the received checksum file's name up to its first
/// ".txt" (case-sensitive; the whole name without one), followed by "2.txt".
std::string ComputedChecksumName(const std::string& checksumName);

/// The timeout in seconds a request's text asks for: its leading decimal number when it starts
/// with a digit (capped at the largest int), otherwise 5.
int TransferTimeout(const std::string& text);

/// The rate in whole Mbit/s as the speed check compares it (truncated; the largest int for
/// rates beyond it, as when no receive time was measured).
int TruncatedRate(double rate);

/// True when `actual` is below `expected` by more than a quarter of it (rounded down): less
/// than 75 % of the link speed. A link speed of 0 never fails.
bool TransferRateTooLow(int64_t expected, int64_t actual);

class NetFileTransferTest : public NetworkTest<NetFileTransferTest> {
 public:
  /// For the persistence factory: the test without a device.
  NetFileTransferTest();
  explicit NetFileTransferTest(NetworkDevice& device);

  /// Reads the parameters from the request and runs the transfer against the link speed.
  bool DoRun(XmlObject& request) override;

  /// Fetches both files into a directory made for the run (TransferDirectory), checks the data
  /// against the checksums and the rate (Mbit/s) against `expectedRate`; 0 on success.
  /// Failures raise MdaError. Matching checksums remove the files and the directory; a
  /// mismatch keeps them and names the directory in its detail; any other failure removes them.
  int Transfer(const std::string& dataPath, const std::string& checksumPath,
               const std::string& serverAddress, int64_t expectedRate);

  /// Seconds each connect, send and receive may wait (5 in a new test).
  int timeout() const { return timeout_; }
  void setTimeout(int seconds) { timeout_ = seconds; }

 protected:
  /// The base entry plus serverIPAddress, dataFilePath, crcFilePath and timeout.
  XmlObject catalogElement() override;

 private:
  int timeout_ = 5;
};

}  // namespace lanprobe
