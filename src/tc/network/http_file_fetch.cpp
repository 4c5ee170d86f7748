// The HTTP/1.0 exchange of the file transfer test: one GET per file, the response head checked
// before anything is trusted, the body written as it arrives and its receive time measured.
#include "tc/network/http_file_fetch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/printable_text.h"
#include "common/text_helpers.h"

namespace lanprobe {
namespace {

constexpr const char* kStatusError = "HTTP status error";
constexpr const char* kReceiveError = "Error receiving data from server";
constexpr const char* kConnectError = "Error connecting to server";
constexpr const char* kSendError = "Error sending data to server";
constexpr const char* kOpenError = "Error open file";
constexpr std::string_view kContentLength = "Content-Length:";

std::atomic<int> defaultWindowSize{-1};
std::atomic<int> newWindowSize{-1};

[[noreturn]] void ThrowStatusError(const std::string& detail) {
  throw MdaError(kStatusError, detail, "");
}

// The limit in milliseconds for a time-out given in seconds; at least a second, so that a
// time-out of 0 cannot turn into a wait without end or a spurious failure.
int TimeoutMs(int seconds) {
  constexpr int kLongest = 24 * 60 * 60;
  return std::clamp(seconds, 1, kLongest) * 1000;
}

// The server's bytes in quotes, escaped: they reach the operator's terminal.
std::string Quoted(std::string_view text) {
  // Built by appending: GCC 12 at -O3 warns (-Wrestrict) on a literal + std::string sum here.
  std::string quoted;
  quoted += '\'';
  quoted.append(PrintableText(text));
  quoted += '\'';
  return quoted;
}

// The status line as the operator sees it: escaped, without the carriage return of its line
// end, which would send the cursor back over it.
std::string ShownStatusLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return PrintableText(line);
}

// The value of the Content-Length field; raises for anything but one unsigned decimal number.
int64_t ContentLengthValue(std::string_view field) {
  size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
  size_t end = field.size();
  while (end > at && (field[end - 1] == ' ' || field[end - 1] == '\t' || field[end - 1] == '\r'))
    --end;
  const std::string_view text = field.substr(at, end - at);
  if (!text.empty() && text[0] == '-')
    ThrowStatusError("Content-Length is negative: " + Quoted(text));
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    ThrowStatusError("Content-Length is not a number: " + Quoted(text));
  // Beyond the largest file offset no file system can hold the body.
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (const char c : text) {
    const int digit = c - '0';
    if (value > (kLargest - digit) / 10) {
      ThrowStatusError("Content-Length is beyond any file size: " + Quoted(text));
    }
    value = value * 10 + digit;
  }
  return value;
}

// The announced body size, from the head's field lines (the status line excluded).
int64_t FindContentLength(std::string_view fields) {
  std::optional<int64_t> found;
  while (!fields.empty()) {
    const size_t lineEnd = fields.find('\n');
    const std::string_view line = fields.substr(0, lineEnd);
    fields = lineEnd == std::string_view::npos ? std::string_view() : fields.substr(lineEnd + 1);
    if (line.size() < kContentLength.size() ||
        comparenocase(line, kContentLength, kContentLength.size()) != 0) {
      continue;
    }
    const int64_t value = ContentLengthValue(line.substr(kContentLength.size()));
    // Two different lengths leave the end of the body to guesswork.
    if (found && *found != value)
      ThrowStatusError("Content-Length given twice with different values");
    found = value;
  }
  if (!found) ThrowStatusError("No Content-Length in the response header");
  return *found;
}

// The operator sees ":" and the address; why the connection failed goes to the debug log.
[[noreturn]] void ThrowConnectError(const std::string& address, const std::string& why) {
  DebugPrint("%s: %s\n", kConnectError, address.c_str());
  DebugPrint("Connection to %s failed: %s\n", address.c_str(), why.c_str());
  throw MdaError(kConnectError, ":" + address, "");
}

[[noreturn]] void ThrowReceiveFailure(const TransferResult& result, int timeoutSeconds,
                                      const std::string& where) {
  if (result.status == TransferResult::Status::kTimedOut) {
    throw MdaError(kReceiveError,
                   "No data from server for " + std::to_string(timeoutSeconds) + " s " + where, "");
  }
  if (result.status == TransferResult::Status::kClosed) {
    throw MdaError(kReceiveError, "Server closed the connection " + where, "");
  }
  DebugPrint("%s: %s\n", kReceiveError, std::to_string(result.error).c_str());
  throw MdaError(kReceiveError,
                 "Receive error " + std::to_string(result.error) + " (" +
                     std::strerror(result.error) + ") " + where,
                 "");
}

void WriteAll(std::FILE* file, const std::string& fileName, const char* data, size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, file) != size) {
    throw MdaError(kOpenError, fileName + " could not be written", "");
  }
}

// Reads from the server until the head has ended, the head limit is reached or the server
// stops sending; answers everything received.
std::string ReceiveHead(ResponseSource& source, int timeoutSeconds) {
  std::string received;
  std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kResponseHeadLimit);
  while (FindHeadEnd(received) == std::string::npos && received.size() < kResponseHeadLimit) {
    const size_t capacity =
        received.empty() ? kFirstReceiveSize : kResponseHeadLimit - received.size();
    const TransferResult result = source.Receive(chunk.get(), capacity, TimeoutMs(timeoutSeconds));
    if (result.status == TransferResult::Status::kClosed) break;  // judged by the head check
    if (result.status != TransferResult::Status::kDone) {
      ThrowReceiveFailure(result, timeoutSeconds,
                          "after " + std::to_string(received.size()) + " bytes of the response");
    }
    received.append(chunk.get(), result.bytes);
  }
  return received;
}

// The fetch's connection as the source of the response.
class ConnectionSource : public ResponseSource {
 public:
  explicit ConnectionSource(TcpConnection& connection) : connection_(connection) {}
  TransferResult Receive(char* buffer, size_t capacity, int timeoutMs) override {
    return connection_.Receive(buffer, capacity, timeoutMs);
  }

 private:
  TcpConnection& connection_;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string HttpGetRequest(const std::string& directory, const std::string& fileName) {
  return "GET " + directory + fileName + " HTTP/1.0\r\n\r\n";
}

size_t FindHeadEnd(std::string_view received) {
  const size_t at = received.find("\r\n\r\n");
  return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

ResponseHead ParseResponseHead(std::string_view received, const std::string& request) {
  ResponseHead head;
  const size_t lineEnd = received.find('\n');
  head.statusLine = std::string(received.substr(0, lineEnd));
  if (head.statusLine.find(" OK") == std::string::npos) {
    const std::string shown = ShownStatusLine(head.statusLine);
    DebugPrint("%s = %s\n", kStatusError, shown.c_str());
    ThrowStatusError(shown + "," + request);
  }
  const size_t headEnd = FindHeadEnd(received);
  if (headEnd == std::string_view::npos) {
    ThrowStatusError("Response header does not end within the " + std::to_string(received.size()) +
                     " bytes received");
  }
  DebugPrint("HTTP Status = %s\n", ShownStatusLine(head.statusLine).c_str());
  head.contentLength = FindContentLength(received.substr(lineEnd + 1, headEnd - (lineEnd + 1)));
  DebugPrint("Content-Length = %lld\n", static_cast<long long>(head.contentLength));
  head.bodyOffset = headEnd;
  return head;
}

double TransferRateMbps(int64_t contentLength, double seconds) {
  if (!(seconds > 0)) return std::numeric_limits<double>::max();
  // length * 8 / 2^20 without the product: it would not fit for the largest lengths.
  return static_cast<double>(contentLength / (1024 * 1024 / 8)) / seconds;
}

double ReceiveHttpFile(ResponseSource& source, const std::string& request, std::FILE* file,
                       const std::string& fileName, int timeoutSeconds) {
  const std::string received = ReceiveHead(source, timeoutSeconds);
  const ResponseHead head = ParseResponseHead(received, request);

  // Bytes beyond the announced length are not part of the file.
  const std::string_view early = std::string_view(received).substr(head.bodyOffset);
  const size_t written = static_cast<size_t>(
      std::min<int64_t>(head.contentLength, static_cast<int64_t>(early.size())));
  WriteAll(file, fileName, early.data(), written);
  int64_t remaining = head.contentLength - static_cast<int64_t>(written);

  // Let the body gather in the socket buffer, so that the timed receives measure the adapter
  // rather than the server's start.
  if (remaining > kPauseThreshold) SleepMilliseconds(kPauseMs);

  using SteadyClock = std::chrono::steady_clock;
  SteadyClock::duration elapsed{};
  std::unique_ptr<char[]> buffer;
  if (remaining > 0) {
    buffer = std::make_unique_for_overwrite<char[]>(
        static_cast<size_t>(std::min<int64_t>(remaining, kTransferWindowSize)));
  }
  while (remaining > 0) {
    const size_t capacity = static_cast<size_t>(std::min<int64_t>(remaining, kTransferWindowSize));
    // Only the time inside the receive counts, measured on a monotonic wall clock: a receive
    // that waits for the network uses no processor time.
    const SteadyClock::time_point start = SteadyClock::now();
    const TransferResult result = source.Receive(buffer.get(), capacity, TimeoutMs(timeoutSeconds));
    elapsed += SteadyClock::now() - start;
    if (result.status != TransferResult::Status::kDone) {
      ThrowReceiveFailure(result, timeoutSeconds,
                          "after " + std::to_string(head.contentLength - remaining) + " of " +
                              std::to_string(head.contentLength) + " bytes");
    }
    WriteAll(file, fileName, buffer.get(), result.bytes);
    remaining -= static_cast<int64_t>(result.bytes);
  }

  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = TransferRateMbps(head.contentLength, seconds);
  DebugPrint("Received time(s) = %6.4f and rate(mbps) = %8.4g\n", seconds, rate);
  return rate;
}

double FetchHttpFile(const FetchRequest& request) {
  DebugPrint("ReadFile()\n");
  DebugPrint("Connect()\n");
  const std::string addressDetail = ":" + request.serverAddress;
  TcpConnection connection;
  if (const SocketStatus opened = connection.Open(); !opened.ok()) {
    ThrowConnectError(request.serverAddress, opened.Text());
  }
  if (const std::optional<WindowSizes> sizes = connection.SetWindowSize(kTransferWindowSize)) {
    defaultWindowSize.store(sizes->oldReceive);
    newWindowSize.store(sizes->newReceive);
  }
  const uint32_t address = ConvertServerAddress(request.serverAddress);
  if (address == 0) throw MdaError("Bad IP address", addressDetail, "");

  // Bound to the adapter, so that the transfer cannot pass through another one.
  if (const SocketStatus bound =
          connection.BindToAdapter(request.interfaceName, request.localAddress);
      !bound.ok()) {
    ThrowConnectError(request.serverAddress, bound.Text());
  }
  const int timeoutMs = TimeoutMs(request.timeoutSeconds);
  if (const SocketStatus connected = connection.Connect(address, kHttpPort, timeoutMs);
      !connected.ok()) {
    ThrowConnectError(request.serverAddress, connected.Text());
  }

  const std::string command = HttpGetRequest(request.directory, request.fileName);
  DebugPrint("Command = %s\n", command.c_str());
  const TransferResult sent = connection.Send(command.data(), command.size(), timeoutMs);
  if (sent.status == TransferResult::Status::kError) {
    DebugPrint("%s: %s\n", kSendError, std::to_string(sent.error).c_str());
    throw MdaError(kSendError, "", "");
  }
  if (sent.bytes != command.size()) {
    throw MdaError(kSendError, "Error sending HTTP request:" + command, "");
  }

  const std::string& localPath = request.localPath.empty() ? request.fileName : request.localPath;
  // "x": created here or not at all, so no existing file (or a link's target) is ever truncated.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localPath.c_str(), "wbx"));
  if (!file) {
    const int error = errno;
    DebugPrint("%s %s for writing\n", kOpenError, localPath.c_str());
    DebugPrint("%s: %s\n", localPath.c_str(), std::strerror(error));
    throw MdaError(kOpenError, localPath + " not open for writing", "");
  }
  ConnectionSource source(connection);
  const double rate =
      ReceiveHttpFile(source, command, file.get(), localPath, request.timeoutSeconds);
  // A file cut short by a full disk must not reach the checksum as if complete.
  if (std::fclose(file.release()) != 0) {
    throw MdaError(kOpenError, localPath + " could not be written", "");
  }
  connection.Close();
  DebugPrint("Disconnect()\n");
  DebugPrint("ReadFile() was successful!\n");
  return rate;
}

int DefaultTransferWindowSize() {
  return defaultWindowSize.load();
}

int NewTransferWindowSize() {
  return newWindowSize.load();
}

void ResetTransferWindowSizes() {
  defaultWindowSize.store(-1);
  newWindowSize.store(-1);
}

}  // namespace lanprobe
