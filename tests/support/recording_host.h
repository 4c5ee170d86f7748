// A host callback for tests: records every message and answers from a script.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/xml_object.h"

namespace lanprobe::testing {

class RecordingHost {
 public:
  static RecordingHost& Instance() {
    static RecordingHost host;
    return host;
  }

  /// The function to register with TestComponent::setCallback. Replies are
  /// allocated with malloc, as the host's MdaAlloc does; the component frees them.
  static char* Callback(const char* message) { return Instance().Receive(message); }

  void Reset() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    replies_.clear();
    onMessage_ = nullptr;
  }

  /// The next replies, in order; nullopt answers NULL. With none queued: NULL.
  void QueueReply(std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }

  /// Runs inside the callback for each message (on the sender's thread).
  void OnMessage(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    onMessage_ = std::move(hook);
  }

  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  /// The messages whose root element is `rootName`, as sent.
  std::vector<std::string> MessagesOf(const std::string& rootName) const {
    std::vector<std::string> found;
    for (const std::string& message : Messages()) {
      if (message.rfind("<" + rootName, 0) == 0) found.push_back(message);
    }
    return found;
  }

  /// The messages parsed, keeping those whose root has that name (all when empty).
  std::vector<XmlObject> Parsed(const std::string& rootName = "") const {
    std::vector<XmlObject> parsed;
    for (const std::string& message : Messages()) {
      XmlObject document(message);
      if (rootName.empty() || document.NameIs(rootName) == 0) parsed.push_back(document);
    }
    return parsed;
  }

 private:
  char* Receive(const char* message) {
    std::function<void(const std::string&)> hook;
    std::optional<std::string> reply;
    {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(message);
      hook = onMessage_;
      // Only prompts read a reply; other messages take none from the script.
      if (std::strstr(message, "<diagPrompt") != nullptr && !replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    if (hook) hook(message);
    if (!reply) return nullptr;
    char* copy = static_cast<char*>(std::malloc(reply->size() + 1));
    std::memcpy(copy, reply->c_str(), reply->size() + 1);
    return copy;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::deque<std::optional<std::string>> replies_;
  std::function<void(const std::string&)> onMessage_;
};

}  // namespace lanprobe::testing
