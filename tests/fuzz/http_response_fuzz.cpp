// libFuzzer target: a file server's answer as the transfer test reads it: the response head, then
// the body written to a file. The first byte sets how many bytes each receive hands over; the
// rest is what the server sends before it closes the connection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/mda_error.h"
#include "fuzz_support.h"
#include "tc/network/http_file_fetch.h"

using lanprobe::fuzz::Expect;

namespace {

const std::string kRequest = lanprobe::HttpGetRequest("/files/", "data.bin");

// Hands out the server's bytes in receives of at most `chunk` bytes, then reports the close.
class ScriptedServer : public lanprobe::ResponseSource {
 public:
  ScriptedServer(std::string_view bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}

  lanprobe::TransferResult Receive(char* buffer, size_t capacity, int /*timeoutMs*/) override {
    lanprobe::TransferResult result;
    if (bytes_.empty()) {
      result.status = lanprobe::TransferResult::Status::kClosed;
      return result;
    }
    result.bytes = std::min({capacity, chunk_, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), result.bytes);
    bytes_.remove_prefix(result.bytes);
    delivered_ += result.bytes;
    return result;
  }

  size_t delivered() const { return delivered_; }

 private:
  std::string_view bytes_;
  size_t chunk_;
  size_t delivered_ = 0;
};

void CheckHead(std::string_view response) {
  try {
    const lanprobe::ResponseHead head = lanprobe::ParseResponseHead(response, kRequest);
    Expect(head.statusLine.find(" OK") != std::string::npos, "an accepted status line says OK");
    Expect(head.bodyOffset == lanprobe::FindHeadEnd(response), "the body starts after the head");
    Expect(head.contentLength >= 0, "an accepted length is not negative");
  } catch (const lanprobe::MdaError&) {
    // A head that the test refuses.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The pause before a long body is a wait on the component's clock; it costs nothing here.
  lanprobe::SetClockSpeed(1e9);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] == 0 ? SIZE_MAX : data[0];
  const std::string_view response(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckHead(response);

  char* body = nullptr;
  size_t bodySize = 0;
  std::FILE* file = open_memstream(&body, &bodySize);
  Expect(file != nullptr, "a memory file can be opened");
  ScriptedServer server(response, chunk);
  bool received = false;
  try {
    (void)lanprobe::ReceiveHttpFile(server, kRequest, file, "data.bin", 5);
    received = true;
  } catch (const lanprobe::MdaError&) {
    // A refused head, or a body that stops short.
  }
  Expect(std::fclose(file) == 0, "the memory file closes");
  if (received) {
    // A whole body arrived: exactly the announced length was written, all of it received.
    const lanprobe::ResponseHead head = lanprobe::ParseResponseHead(response, kRequest);
    Expect(bodySize == static_cast<uint64_t>(head.contentLength), "the file holds the body");
    Expect(server.delivered() >= head.bodyOffset + bodySize, "the body was received");
    Expect(std::memcmp(body, response.data() + head.bodyOffset, bodySize) == 0,
           "the file holds the body's bytes");
  }
  std::free(body);
  return 0;
}
