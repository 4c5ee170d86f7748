// A host link for framework tests: records every message, answers prompts from a script,
// and knows the devices and catalog state a test gives it; no component is built.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/mda_error.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "framework/host_link.h"

namespace lanprobe::testing {

class FakeHostLink : public HostLink {
 public:
  explicit FakeHostLink(std::string componentName) : componentName_(std::move(componentName)) {}

  /// Forgets messages, replies, the hook, known devices and the catalog state; connects again.
  void Reset() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    replies_.clear();
    onMessage_ = nullptr;
    devices_.clear();
    catalog_ = false;
    connected_ = true;
  }

  /// The next prompt replies, in order; nullopt answers nothing. With none queued: nothing.
  void QueueReply(std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  /// Runs for each message as it is sent (on the sender's thread).
  void OnMessage(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    onMessage_ = std::move(hook);
  }
  /// As a component whose host gave no callback: every message raises.
  void Disconnect() {
    std::lock_guard lock(mutex_);
    connected_ = false;
  }
  void AddDevice(std::string name) {
    std::lock_guard lock(mutex_);
    devices_.insert(std::move(name));
  }
  void SetCatalogInProgress(bool value) {
    std::lock_guard lock(mutex_);
    catalog_ = value;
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

  std::string sendMessage(const std::string& message) override {
    std::function<void(const std::string&)> hook;
    std::optional<std::string> reply;
    {
      std::lock_guard lock(mutex_);
      if (!connected_) throw MdaError("Event callback not registered!", "", "");
      messages_.push_back(message);
      hook = onMessage_;
      // Only prompts read a reply; other messages take none from the script.
      if (message.rfind("<diagPrompt", 0) == 0 && !replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    if (hook) hook(message);
    return reply.value_or("");
  }
  void sendEvent(const std::string& caption, const std::string& description) override {
    XmlObject event;
    event.name = "diagEvent";
    event.SetAttribute("component", componentName_);
    event.SetAttribute("caption", caption);
    event.SetAttribute("description", description);
    sendMessage(ToString(event));
  }
  bool catalogInProgress() const override {
    std::lock_guard lock(mutex_);
    return catalog_;
  }
  bool hasDevice(std::string_view name) const override {
    std::lock_guard lock(mutex_);
    return devices_.count(std::string(name)) != 0;
  }
  const std::string& componentName() const override { return componentName_; }

 private:
  const std::string componentName_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::deque<std::optional<std::string>> replies_;
  std::function<void(const std::string&)> onMessage_;
  std::set<std::string, std::less<>> devices_;
  bool catalog_ = false;
  bool connected_ = true;
};

/// Installs a link for the scope of a test and takes it away again.
class ScopedHostLink {
 public:
  explicit ScopedHostLink(HostLink& link) { SetHostLink(&link); }
  ~ScopedHostLink() { SetHostLink(nullptr); }
  ScopedHostLink(const ScopedHostLink&) = delete;
  ScopedHostLink& operator=(const ScopedHostLink&) = delete;
};

}  // namespace lanprobe::testing
