// Server-Sent Events for the console.
#include "web/event_hub.h"

#include <algorithm>

namespace lanprobe::web {

// wait_for releases lock_ while it sleeps and takes it back before the predicate is checked, so
// Push and End can add events or end the stream meanwhile. A wake without an event does not return
// early. A time-out with an empty queue that has not ended returns true and adds nothing.
bool EventSubscriber::Next(std::vector<std::string>& events, std::chrono::milliseconds bound) {
  std::unique_lock guard(lock_);
  wake_.wait_for(guard, bound, [this] { return ended_ || !queue_.empty(); });
  // What was published before the end still goes out (the runs canceled at shutdown).
  if (queue_.empty()) return !ended_;
  // All queued events are moved out in one call, oldest first, so the caller writes them in the
  // order they were published.
  while (!queue_.empty()) {
    events.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return true;
}

void EventSubscriber::Push(const std::string& event) {
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    // With a limit of 100, the 101st unread event ends the stream and clears the queue, so the
    // reader's next Next returns false.
    if (queue_.size() >= limit_) {
      // Behind by a whole queue: the page reloads its state when it reconnects.
      ended_ = true;
      queue_.clear();
    } else {
      queue_.push_back(event);
    }
  }
  // The notification comes after the lock is released, so the woken reader does not block at once
  // on lock_.
  wake_.notify_one();
}

void EventSubscriber::End() {
  {
    std::lock_guard guard(lock_);
    ended_ = true;
  }
  wake_.notify_one();
}

EventHub::EventHub(size_t queueLimit, size_t maxClients)
    : queueLimit_(queueLimit), maxClients_(maxClients) {}

std::shared_ptr<EventSubscriber> EventHub::Subscribe() {
  std::lock_guard guard(lock_);
  // Both refusals give nullptr, which the caller has to check.
  if (closed_ || subscribers_.size() >= maxClients_) return nullptr;
  subscribers_.push_back(std::make_shared<EventSubscriber>(queueLimit_));
  return subscribers_.back();
}

void EventHub::Unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber) {
  std::lock_guard guard(lock_);
  std::erase(subscribers_, subscriber);
}

void EventHub::Publish(const std::string& name, const nlohmann::ordered_json& data) {
  std::string event = "event: ";
  event.append(name).append("\ndata: ");
  event.append(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  event.append("\n\n");
  std::lock_guard guard(lock_);
  // The event text is built once. Each Push takes only its own subscriber's lock and never waits
  // for that subscriber's reader.
  for (const auto& subscriber : subscribers_) subscriber->Push(event);
}

void EventHub::Close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  // Ended subscribers stay in the list until Unsubscribe removes them.
  for (const auto& subscriber : subscribers_) subscriber->End();
}

size_t EventHub::Clients() const {
  std::lock_guard guard(lock_);
  return subscribers_.size();
}

}  // namespace lanprobe::web
