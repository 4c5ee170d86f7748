// The HTTP/1.0 exchange of the file transfer test: the request, the response head, the body
// written to a local file, and the receive rate of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tc/network/tcp_connection.h"

namespace lanprobe {

/// The port of the file server.
inline constexpr uint16_t kHttpPort = 80;
/// Send and receive buffer size asked for on each connection, and the largest single receive.
inline constexpr int kTransferWindowSize = 16 * 1024 * 1024;
/// The first receive takes at most this much of the response.
inline constexpr size_t kFirstReceiveSize = 256;
/// A response head must end within this many bytes.
inline constexpr size_t kResponseHeadLimit = 16 * 1024;
/// Above this many bytes still to come, the body is left to gather in the socket buffer first.
inline constexpr int64_t kPauseThreshold = 1024 * 1024;
/// How long that pause lasts, in milliseconds.
inline constexpr uint64_t kPauseMs = 6000;

/// "GET " + directory + file name + " HTTP/1.0\r\n\r\n".
std::string HttpGetRequest(const std::string& directory, const std::string& fileName);

/// What the head of a response says.
struct ResponseHead {
  std::string statusLine;     ///< the text up to the first "\n" (its "\r" included)
  int64_t contentLength = 0;  ///< body size announced by the server
  size_t bodyOffset = 0;      ///< where the body starts in the bytes received
};

/// Offset just past the "\r\n\r\n" that ends the head in `received`; npos while none is there.
size_t FindHeadEnd(std::string_view received);

/// Reads the head at the start of `received`. Raises MdaError "HTTP status error" when the
/// status line lacks " OK" (detail: status line + "," + `request`), when the head does not end
/// in `received`, or when its Content-Length is missing, not a number, negative or beyond any
/// file size (the detail says which).
ResponseHead ParseResponseHead(std::string_view received, const std::string& request);

/// The rate in Mbit/s (2^20 bits) of `contentLength` bytes received in `seconds`; the largest
/// double when no time was measured.
double TransferRateMbps(int64_t contentLength, double seconds);

/// Where the exchange reads the server's answer from.
class ResponseSource {
 public:
  virtual ~ResponseSource() = default;
  /// One receive of at most `capacity` bytes, waiting at most `timeoutMs` for data.
  virtual TransferResult Receive(char* buffer, size_t capacity, int timeoutMs) = 0;
};

/// Reads the answer to `request` from `source` and writes its body to `file` (named
/// `fileName`). Each receive waits at most `timeoutSeconds`. Answers the rate of the body in
/// Mbit/s, timed over the receive calls only. Raises MdaError "HTTP status error" for a bad
/// head, "Error receiving data from server" when the body stops short, the server falls
/// silent or a receive fails, and "Error open file" when the file cannot be written.
double ReceiveHttpFile(ResponseSource& source, const std::string& request, std::FILE* file,
                       const std::string& fileName, int timeoutSeconds);

/// One file to fetch and the adapter to fetch it through.
struct FetchRequest {
  std::string serverAddress;  ///< dotted IPv4 text
  std::string directory;      ///< server directory, ending in "/"
  std::string fileName;       ///< file name on the server
  std::string localPath;      ///< where the body goes; empty: `fileName` in the current directory
  std::string interfaceName;  ///< the adapter's kernel interface
  std::string localAddress;   ///< the adapter's IPv4 address; empty when it has none
  int timeoutSeconds = 5;     ///< limit for the connect and for each send and receive
};

/// Fetches a file from the server's port 80 into a new local file; answers the receive rate in
/// Mbit/s. The local file is created, never replaced: an existing name (a symbolic link
/// included) fails with "Error open file". Raises MdaError ("Bad IP address", "Error
/// connecting to server" with the detail ":" + address, the reason in the debug log, "Error
/// sending data to server", "Error open file", and those of ReceiveHttpFile).
double FetchHttpFile(const FetchRequest& request);

/// The receive-buffer sizes of the last connection, reported by the speed check; -1 until a
/// connection set them.
int DefaultTransferWindowSize();
int NewTransferWindowSize();
/// Sets both to -1; done at the start of each transfer.
void ResetTransferWindowSizes();

}  // namespace lanprobe
