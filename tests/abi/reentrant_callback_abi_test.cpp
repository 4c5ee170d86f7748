// A host that answers a callback message by sending a command on the same thread: the
// component must take the nested command rather than wait for itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

const host::ComponentLibrary* g_library = nullptr;
std::atomic<int> g_nestedCalls{0};
std::string g_nestedReply;

// On the first "Device Discovered" event, identify once more from inside the callback.
char* IdentifyOnFirstDiscovery(const char* message) {
  const std::string text = message != nullptr ? message : "";
  if (text.find("Device Discovered") != std::string::npos && g_nestedCalls.fetch_add(1) == 0) {
    g_nestedReply = g_library->Execute("<id/>");
  }
  return nullptr;
}

class ReentrantCallbackAbiTest : public ComponentFixture {
 protected:
  ScopedEnv sysroot_{"LANPROBE_SYSROOT", LANPROBE_FIXTURES_DIR "/several"};
};

TEST_F(ReentrantCallbackAbiTest, IdentificationSentFromTheCallbackOfAnIdentificationIsAnswered) {
  api().Initialize("<init component='lanprobe.so'/>");
  g_library = &library();
  g_nestedCalls = 0;
  g_nestedReply.clear();
  library().RegisterCallback(IdentifyOnFirstDiscovery);

  // Run on another thread so that a deadlock ends the test instead of hanging the suite.
  auto outer = std::async(std::launch::async, [this] { return library().Execute("<id/>"); });
  if (outer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "the nested identification waits for the outer one\n");
    std::abort();
  }
  const std::string reply = outer.get();
  EXPECT_NE(reply.find("<idResult"), std::string::npos) << reply;
  EXPECT_NE(g_nestedReply.find("<idResult"), std::string::npos) << g_nestedReply;
  EXPECT_NE(reply.find("name=\"eth0\""), std::string::npos) << reply;
  g_library = nullptr;
}

}  // namespace
}  // namespace lanprobe::testing
