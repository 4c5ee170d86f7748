// How many connections the console holds, and which one makes room at a limit.
#include "web/connection_book.h"

namespace lanprobe::web {

// A peer at its own limit can only push out its own longest-waiting connection, even when the book
// has room in all; otherwise the total limit picks among every peer. When no waiting connection is
// found, evicted stays empty and the new one is refused.
ConnectionBook::Admission ConnectionBook::Admit(uint64_t id, const std::string& peer,
                                                Clock::time_point now) {
  Admission admission;
  if (CountFrom(peer) >= perPeer_) {
    admission.evicted = LongestWaiting(&peer);
  } else if (entries_.size() >= total_) {
    admission.evicted = LongestWaiting(nullptr);
  } else {
    admission.admitted = true;
  }
  if (admission.evicted) {
    Remove(*admission.evicted);
    admission.admitted = true;
  }
  if (admission.admitted) {
    // New entries count as waiting since now, so a connection that stalls is itself a candidate
    // later.
    entries_[id] = Entry{peer, false, now};
    ++perPeerCount_[peer];
  }
  return admission;
}

void ConnectionBook::Waiting(uint64_t id, Clock::time_point since) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  found->second.busy = false;
  found->second.since = since;
}

void ConnectionBook::Busy(uint64_t id) {
  const auto found = entries_.find(id);
  if (found != entries_.end()) found->second.busy = true;
}

void ConnectionBook::Remove(uint64_t id) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  const auto count = perPeerCount_.find(found->second.peer);
  // Admit books an entry and raises its peer's count together, so the count exists here; a peer at
  // zero is erased.
  if (--count->second == 0) perPeerCount_.erase(count);
  entries_.erase(found);
}

size_t ConnectionBook::CountFrom(const std::string& peer) const {
  const auto found = perPeerCount_.find(peer);
  return found == perPeerCount_.end() ? 0 : found->second;
}

std::optional<uint64_t> ConnectionBook::LongestWaiting(const std::string* peer) const {
  std::optional<uint64_t> oldest;
  Clock::time_point since;
  for (const auto& [id, entry] : entries_) {
    if (entry.busy || (peer != nullptr && entry.peer != *peer)) continue;
    // Strictly earlier wins, so among equal times the lowest id, first in the map, is chosen.
    if (!oldest || entry.since < since) {
      oldest = id;
      since = entry.since;
    }
  }
  return oldest;
}

}  // namespace lanprobe::web
