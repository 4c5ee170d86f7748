// Server-Sent Events for the console: every change of a run goes to each listening page
// through its own bounded queue. A client that falls behind is dropped, so that a slow
// reader never holds up a run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lanprobe::web {

class EventSubscriber {
 public:
  explicit EventSubscriber(size_t limit) : limit_(limit) {}
  /// Waits up to `bound` for events and moves them to `events` (none on time-out). False once
  /// the stream is to end and nothing is left to send: the client fell behind (its queue is
  /// dropped) or the server stops.
  bool Next(std::vector<std::string>& events, std::chrono::milliseconds bound);

 private:
  friend class EventHub;
  void Push(const std::string& event);
  void End();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  size_t limit_;
  bool ended_ = false;
};

class EventHub {
 public:
  /// `queueLimit`: events one client may have waiting; `maxClients`: streams at once.
  EventHub(size_t queueLimit, size_t maxClients);

  /// A new stream; nullptr when `maxClients` are listening already or the hub is closed.
  std::shared_ptr<EventSubscriber> Subscribe();
  void Unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber);
  /// "event: NAME\ndata: JSON\n\n" to every stream. Never blocks on a client.
  void Publish(const std::string& name, const nlohmann::ordered_json& data);
  /// Ends every stream and refuses new ones (server shutdown).
  void Close();
  size_t Clients() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<EventSubscriber>> subscribers_;
  size_t queueLimit_;
  size_t maxClients_;
  bool closed_ = false;
};

}  // namespace lanprobe::web
