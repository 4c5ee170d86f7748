// A host callback for unit tests: records every message, answers prompts from a queue.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace lanprobe::testing {

// A process-wide singleton, so the plain function pointer `Callback` can reach shared state.
// Records and queued answers outlive each test, so a test should call `Reset` before it starts.
class RecordingCallback {
 public:
  static RecordingCallback& Instance() {
    static RecordingCallback instance;
    return instance;
  }
  // This static function has the C callback signature. It only forwards to the singleton's
  // `Receive`.
  static char* Callback(const char* message) { return Instance().Receive(message); }

  void Reset() {
    std::lock_guard guard(lock_);
    messages_.clear();
    answers_.clear();
  }
  void QueueAnswer(std::string reply) {
    std::lock_guard guard(lock_);
    answers_.push_back(std::move(reply));
  }
  std::vector<std::string> Messages() const {
    std::lock_guard guard(lock_);
    return messages_;
  }
  std::vector<std::string> MessagesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& message : Messages()) {
      if (message.rfind(prefix, 0) == 0) found.push_back(message);
    }
    return found;
  }

 private:
  // Every message is recorded. Only a message whose text begins with "<diagPrompt" takes the
  // oldest queued answer. Other messages, and prompts that arrive with an empty queue, get
  // nullptr. The answer is returned as a malloc'd copy that includes its terminating NUL, so the
  // receiver releases it with free.
  char* Receive(const char* message) {
    std::lock_guard guard(lock_);
    messages_.emplace_back(message);
    if (std::strncmp(message, "<diagPrompt", 11) != 0 || answers_.empty()) return nullptr;
    std::string reply = answers_.front();
    answers_.pop_front();
    char* copy = static_cast<char*>(std::malloc(reply.size() + 1));
    std::memcpy(copy, reply.c_str(), reply.size() + 1);
    return copy;
  }

  // The mutex is mutable so the const `Messages` can still lock it while copying the records.
  mutable std::mutex lock_;
  std::vector<std::string> messages_;
  std::deque<std::string> answers_;
};

}  // namespace lanprobe::testing
