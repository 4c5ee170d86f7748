// How many connections the console holds, from each peer address and in all. At a limit the
// connection that has waited longest for its request makes room for the new one: a client
// that opens connections and stalls only ever pushes out its own oldest, and a request that
// arrives whole at once is not the one pushed out. Connections busy with a request (its
// handler, its answer, an event stream) are never pushed out; when only those are left, the
// new connection is refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lanprobe::web {

class ConnectionBook {
 public:
  using Clock = std::chrono::steady_clock;

  struct Admission {
    bool admitted = false;
    std::optional<uint64_t> evicted;  ///< to be closed now; already out of the book
  };

  ConnectionBook(size_t perPeer, size_t total) : perPeer_(perPeer), total_(total) {}

  /// Whether a connection from `peer` is admitted without pushing out another.
  bool HasRoom(const std::string& peer) const {
    return CountFrom(peer) < perPeer_ && entries_.size() < total_;
  }
  /// Books connection `id` from `peer`, waiting for its request since `now`.
  Admission Admit(uint64_t id, const std::string& peer, Clock::time_point now);
  /// The connection waits for its next request (idle or reading it) since `since`.
  void Waiting(uint64_t id, Clock::time_point since);
  /// The connection's request is whole and being answered.
  void Busy(uint64_t id);
  /// The connection is closed; nothing when it is out of the book already.
  void Remove(uint64_t id);

  size_t Count() const { return entries_.size(); }
  size_t CountFrom(const std::string& peer) const;

 private:
  struct Entry {
    std::string peer;
    bool busy = false;
    Clock::time_point since;
  };
  /// The waiting connection of `peer` (any peer when null) that has waited longest.
  std::optional<uint64_t> LongestWaiting(const std::string* peer) const;

  size_t perPeer_;
  size_t total_;
  std::map<uint64_t, Entry> entries_;
  std::map<std::string, size_t> perPeerCount_;
};

}  // namespace lanprobe::web
