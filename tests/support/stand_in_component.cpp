// The exports every stand-in component shares.
#include "stand_in_component.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "lanprobe/lanprobe.h"

namespace lanprobe::stand_in {
namespace {

// The host callback stored by SetCallback. It is shared by all threads, unlike the per-thread
// result stacks below.
LanprobeCallback callback = nullptr;
bool initialized = false;
// Each thread keeps a stack of the strings it has returned. A result stays valid until the
// matching Free call on the same thread, which releases the newest entry first.
thread_local std::vector<char*> executeResults;
thread_local std::vector<char*> callbackResults;

// Makes a malloc'd copy that includes the NUL and pushes it onto the stack. The host reads the
// pointer until the matching Release.
const char* Keep(std::vector<char*>& stack, const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  stack.push_back(copy);
  return copy;
}

// Frees only the most recent entry. A Free call made when nothing is outstanding does nothing.
void Release(std::vector<char*>& stack) {
  if (stack.empty()) return;
  std::free(stack.back());
  stack.pop_back();
}

}  // namespace

// After the callback returns, this side owns the reply, so it is copied and then freed. No
// callback and a null reply both give an empty string, and so does an empty reply.
std::string Send(const std::string& message) {
  if (callback == nullptr) return {};
  char* reply = callback(message.c_str());
  if (reply == nullptr) return {};
  std::string text = reply;
  std::free(reply);
  return text;
}

// For example, `a<"b"` becomes `a&lt;&quot;b&quot;`. Apostrophes pass through unchanged, so
// escaped values belong in double-quoted attributes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace lanprobe::stand_in

using lanprobe::stand_in::callbackResults;
using lanprobe::stand_in::executeResults;

extern "C" {

__attribute__((visibility("default"))) void Initialize(const char*) {
  lanprobe::stand_in::initialized = true;
}
__attribute__((visibility("default"))) void Uninitialize(const char*) {
  lanprobe::stand_in::initialized = false;
}
__attribute__((visibility("default"))) bool IsInitialized(void) {
  return lanprobe::stand_in::initialized;
}
// Stores the callback and answers with a fixed success document. That document is kept on
// `callbackResults`, so FreeLastSetCallbackResult is the call that frees it.
__attribute__((visibility("default"))) const char* SetCallback(LanprobeCallback function) {
  lanprobe::stand_in::callback = function;
  return lanprobe::stand_in::Keep(callbackResults,
                                  "<diagOutput type=\"setCallback\" status=\"Success\"/>");
}
// A null command runs as an empty string. A std::exception from StandInExecute becomes an escaped
// error element instead of crossing the C boundary.
__attribute__((visibility("default"))) const char* ExecuteXMLCommand(const char* xml) {
  std::string reply;
  try {
    reply = lanprobe::stand_in::StandInExecute(xml != nullptr ? xml : "");
  } catch (const std::exception& error) {
    reply =
        "<error caption=\"Bad request\">" + lanprobe::stand_in::Escape(error.what()) + "</error>";
  }
  return lanprobe::stand_in::Keep(executeResults, reply);
}
__attribute__((visibility("default"))) void FreeLastExecuteXMLCommandResult(void) {
  lanprobe::stand_in::Release(executeResults);
}
__attribute__((visibility("default"))) void FreeLastSetCallbackResult(void) {
  lanprobe::stand_in::Release(callbackResults);
}
// These entry points accept their arguments and do nothing.
__attribute__((visibility("default"))) void SetDataRepositoryProvider(
    LanprobeDataRepositoryProvider) {}
__attribute__((visibility("default"))) void CreateTestComponentFailureLogFile(const char*) {}
__attribute__((visibility("default"))) void InitializeTCTranslator(const char*) {}
// Allocates with malloc, matching the free that the callback replies receive.
__attribute__((visibility("default"))) void* MdaAlloc(size_t size) {
  return std::malloc(size);
}
__attribute__((visibility("default"))) void MdaFree(void* pointer) {
  std::free(pointer);
}
// Fixed answers about the environment: of these checks, only dvmIsOnline and dvmUseHealthDriver
// report 1.
__attribute__((visibility("default"))) int dvmIsFactory(void) {
  return 0;
}
__attribute__((visibility("default"))) int dvmIsDiagsCD(void) {
  return 0;
}
__attribute__((visibility("default"))) int dvmIsOnline(void) {
  return 1;
}
__attribute__((visibility("default"))) int dvmIsSurveyOnly(void) {
  return 0;
}
__attribute__((visibility("default"))) int dvmIsWinPE(void) {
  return 0;
}
__attribute__((visibility("default"))) int dvmIsZorvik(void) {
  return 0;
}
__attribute__((visibility("default"))) int dvmIsQuellan(void) {
  return 0;
}
__attribute__((visibility("default"))) int dvmUseHealthDriver(void) {
  return 1;
}

}  // extern "C"
