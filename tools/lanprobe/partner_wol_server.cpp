// The wake-up server's socket loop: one thread, non-blocking sockets and one poll, so that a
// discovery is answered within milliseconds whatever else is going on.
#include "partner_wol_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/printable_text.h"
#include "log_line_limit.h"
#include "tc/network/linux/adapter_socket.h"
#include "tc/network/wake_up_request.h"
#include "wake_up_queue.h"
#include "wake_up_server.h"

namespace lanprobe::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Payload of the reply to a valid discovery, sent without its terminating zero.
constexpr const char* kDiscoveryAnswer = "NIC Hub";
// Bounds the open client connections and is also the listen backlog.
constexpr size_t kMaxConnections = 16;
// Per-round caps on datagrams read and connections accepted, so that one flooded socket cannot
// keep the loop from the others and from the stop request.
constexpr int kMaxDatagramsPerRound = 32;
constexpr int kMaxAcceptsPerRound = 16;
// Longest pause between looks at the stop request and the clock.
constexpr int kMaxPollMs = 1000;

// Writes each line with a local time stamp to the millisecond and flushes it at once.
class Logger {
 public:
  explicit Logger(std::FILE* out) : out_(out) {}

  // Argument 1 is the implicit this, so the format is argument 2 and its values start at 3, which
  // lets the compiler check each call.
  [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) const {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Microseconds to milliseconds: a tv_usec of 123456 prints as ".123".
    std::fprintf(out_, "%s.%03ld ", stamp, static_cast<long>(now.tv_usec / 1000));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(out_, format, arguments);
    va_end(arguments);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
};

// Address without port: two connections from one host on different source ports give the same
// text, which is what the per-sender bound counts.
std::string SenderText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

std::string AddressText(const sockaddr_in& address) {
  return SenderText(address) + ":" + std::to_string(ntohs(address.sin_port));
}

/// A socket bound to the options' interface (when one is named) and to `address`:`port`.
ScopedSocket OpenServerSocket(int type, const WakeUpServerOptions& options,
                              const std::string& address, uint16_t port, std::string& error) {
  // Only the listener may share its port with connections of an earlier run.
  const bool reuse = type == SOCK_STREAM;
  ScopedSocket socket;
  const SocketStatus opened =
      options.interfaceName.empty()
          ? OpenIpv4Socket(type, address, port, reuse, socket)
          : OpenAdapterSocket(type, options.interfaceName, address, port, reuse, socket);
  // On failure the socket comes back invalid and `error` holds why; callers test valid().
  if (!opened.ok()) error = opened.Text();
  return socket;
}

// One accepted client, from accept until it is acknowledged, refused or dropped.
struct Connection {
  ScopedSocket socket;
  std::string sender;  // the source address: what the per-sender bounds count
  std::string peer;    // address and port, for the log
  std::string received;
  // Set once at accept and not moved by later data, so a client has a fixed time to send a whole
  // request.
  Clock::time_point droppedAt;  // the idle limit
  Clock::time_point lastData;   // when the last bytes came
  // Once the peer has closed, the socket leaves the poll set, since end of file would keep
  // reporting it readable.
  bool peerClosed = false;
};

// All sockets, clients and pending wake-ups live here and are touched only from Run's loop.
class WakeUpServer {
 public:
  WakeUpServer(const WakeUpServerOptions& options, std::FILE* log) : options_(options), log_(log) {}

  int Run(int stopFd);

 private:
  bool Open();
  void AnswerDiscoveries();
  void AcceptClients(Clock::time_point now);
  /// Reads what a client sent; false once the connection is finished with.
  bool ReadClient(Connection& connection, Clock::time_point now);
  /// Acts on what a client has sent so far; false once the connection is finished with.
  bool Judge(Connection& connection, Clock::time_point now);
  void SendDueWakeUps(Clock::time_point now);
  // A count of 0 means requests are taken without limit.
  bool AcceptingRequests() const { return options_.count == 0 || acknowledged_ < options_.count; }
  // The run ends only after the last acknowledged request's wake-ups have all been sent.
  bool Finished() const { return !AcceptingRequests() && pending_.empty(); }
  int PollTimeoutMs(Clock::time_point now) const;
  /// Whether a line that anyone's traffic can cause (a discovery, a connection, a refusal)
  /// may be written now.
  bool MayLogTraffic(Clock::time_point now);
  /// Tells how many such lines were held back in a second that has ended.
  void TellSuppressed(Clock::time_point now);

  WakeUpServerOptions options_;
  Logger log_;
  ScopedSocket discovery_;
  ScopedSocket listener_;
  ScopedSocket magic_;
  // Source address for discovery answers, set only when --address is given.
  in_addr replyFrom_{};
  bool replyFromSet_ = false;
  std::vector<Connection> connections_;
  WakeUpQueue pending_;
  LogLineLimit trafficLines_{kTrafficLinesPerSecond, std::chrono::seconds(1)};
  // acknowledged_ counts requests answered with the acknowledgement; completed_ counts those whose
  // last magic packet has gone out.
  int acknowledged_ = 0;
  int completed_ = 0;
};

// Opens the discovery, listener and magic sockets in that order, each only when the one before
// succeeded, so `error` names the first failure and testing magic_ alone covers all three.
bool WakeUpServer::Open() {
  const std::string any = "0.0.0.0";
  const std::string local = options_.address.empty() ? any : options_.address;
  if (!options_.address.empty()) {
    if (!ParseIpv4(options_.address, replyFrom_)) {
      log_("cannot serve: '%s' is not an IPv4 address", options_.address.c_str());
      return false;
    }
    replyFromSet_ = true;
  }
  std::string error;
  // The discovery is a broadcast: only a socket bound to the wildcard address receives it.
  discovery_ = OpenServerSocket(SOCK_DGRAM, options_, any, kWakeUpDiscoveryPort, error);
  if (discovery_.valid()) {
    listener_ = OpenServerSocket(SOCK_STREAM, options_, local, kWakeUpRequestPort, error);
  }
  if (listener_.valid() && ::listen(listener_.get(), static_cast<int>(kMaxConnections)) != 0) {
    error = std::string("listen: ") + std::strerror(errno);
    listener_.reset();
  }
  // Port 0 lets the system choose the source port of the magic packets.
  if (listener_.valid()) magic_ = OpenServerSocket(SOCK_DGRAM, options_, local, 0, error);
  const int on = 1;
  // Without SO_BROADCAST the system refuses sends to 255.255.255.255.
  if (magic_.valid() && ::setsockopt(magic_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    error = std::string("SO_BROADCAST: ") + std::strerror(errno);
    magic_.reset();
  }
  if (!magic_.valid()) {
    log_("cannot serve: %s", error.c_str());
    return false;
  }
  return true;
}

int WakeUpServer::Run(int stopFd) {
  // Status 2 when the sockets cannot be set up or poll fails, 0 on a stop request or when all work
  // is done.
  if (!Open()) return 2;
  const char* where =
      options_.interfaceName.empty() ? "any interface" : options_.interfaceName.c_str();
  const std::string local = options_.address.empty() ? "*" : options_.address;
  log_(
      "serving on %s: discovery on UDP %u, requests on TCP %s:%u, magic packets to "
      "255.255.255.255:%u",
      where, static_cast<unsigned>(kWakeUpDiscoveryPort), local.c_str(),
      static_cast<unsigned>(kWakeUpRequestPort), static_cast<unsigned>(options_.magicPort));

  while (!Finished()) {
    Clock::time_point now = Clock::now();
    std::vector<pollfd> watched;
    // Layout of `watched`: [0] stop, [1] discovery, [2] listener, [3 + i] connections_[i]; with
    // two clients it has 5 entries and client 1 is watched[4]. An fd of -1 makes poll skip an
    // entry while the indexes stay fixed.
    watched.push_back({stopFd, POLLIN, 0});
    watched.push_back({AcceptingRequests() ? discovery_.get() : -1, POLLIN, 0});
    // While full or no longer accepting, the listener is not watched and new connections wait in
    // the backlog.
    const bool roomForClient = AcceptingRequests() && connections_.size() < kMaxConnections;
    watched.push_back({roomForClient ? listener_.get() : -1, POLLIN, 0});
    for (const Connection& connection : connections_) {
      watched.push_back({connection.peerClosed ? -1 : connection.socket.get(), POLLIN, 0});
    }
    const int ready = ::poll(watched.data(), watched.size(), PollTimeoutMs(now));
    // An interrupted poll is not an error; the round still judges the clients' timers and sends
    // due wake-ups.
    if (ready < 0 && errno != EINTR) {
      log_("stopped: poll: %s", std::strerror(errno));
      return 2;
    }
    // Any event on stopFd ends the run; telling with the latest possible time closes the current
    // log window, so its held-back count is written before the last line.
    if (watched[0].revents != 0) {
      TellSuppressed(Clock::time_point::max());
      log_("stopped on request, %d request(s) carried out", completed_);
      return 0;
    }
    now = Clock::now();
    if (ready > 0 && (watched[1].revents & POLLIN) != 0) AnswerDiscoveries();
    // Clients first: their indexes still match `watched`.
    for (size_t i = connections_.size(); i-- > 0;) {
      // Walking backwards lets erase remove entry i without moving the ones still to visit.
      Connection& connection = connections_[i];
      bool keep = true;
      if (watched[i + 3].revents != 0) keep = ReadClient(connection, now);
      // Judge runs even when nothing arrived, so settle times and idle deadlines are acted on when
      // poll returns on its timeout.
      if (keep) keep = Judge(connection, now);
      if (!keep) connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (ready > 0 && (watched[2].revents & POLLIN) != 0) AcceptClients(now);
    SendDueWakeUps(Clock::now());
    TellSuppressed(Clock::now());
  }
  TellSuppressed(Clock::time_point::max());
  log_("done: %d request(s) carried out", completed_);
  return 0;
}

// Sleeps until the earliest of: the next due wake-up, any client's idle deadline, any pending
// settle time, or one second from now.
int WakeUpServer::PollTimeoutMs(Clock::time_point now) const {
  Clock::time_point wake = now + milliseconds(kMaxPollMs);
  if (const auto due = pending_.NextDue()) wake = std::min(wake, *due);
  for (const Connection& connection : connections_) {
    wake = std::min(wake, connection.droppedAt);
    // Only a settle time still ahead is worth waking for: one that has passed was judged.
    const Clock::time_point settled = connection.lastData + milliseconds(kRequestSettleMs);
    if (!connection.received.empty() && settled > now) wake = std::min(wake, settled);
  }
  // Example: a wake 250.4 ms ahead truncates to 250 and waits 251 ms; one already past gives a
  // negative count, clamped to 0 so poll returns at once.
  const auto left = std::chrono::duration_cast<milliseconds>(wake - now).count();
  // Rounded up, so that a wait does not end just before what it waits for.
  return static_cast<int>(std::clamp<long long>(left + 1, 0, kMaxPollMs));
}

// Any ended window's count is told first, so the summary line precedes the lines of the new
// window.
bool WakeUpServer::MayLogTraffic(Clock::time_point now) {
  TellSuppressed(now);
  return trafficLines_.Allow(now);
}

void WakeUpServer::TellSuppressed(Clock::time_point now) {
  if (const uint64_t held = trafficLines_.TakeSuppressed(now); held > 0) {
    log_(
        "%llu more lines about discoveries, connections and refused traffic were suppressed (at "
        "most %d a second)",
        static_cast<unsigned long long>(held), kTrafficLinesPerSecond);
  }
}

// Reads up to kMaxDatagramsPerRound datagrams and answers each one that is exactly the discovery
// message.
void WakeUpServer::AnswerDiscoveries() {
  const std::string_view expected = kWakeUpDiscoveryMessage;
  for (int round = 0; round < kMaxDatagramsPerRound; ++round) {
    char datagram[256];
    sockaddr_in source{};
    socklen_t sourceLength = sizeof source;
    // MSG_TRUNC makes n the datagram's real length even past the buffer: a 300-byte datagram gives
    // n = 300 and length = 256, so an oversize one that starts with the message is not taken for
    // it.
    const ssize_t n = ::recvfrom(discovery_.get(), datagram, sizeof datagram, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        log_("discovery: receive: %s", std::strerror(errno));
      }
      // An empty queue or an interruption ends the round quietly; other errors are logged first.
      return;
    }
    const std::string from = AddressText(source);
    const size_t length = std::min(static_cast<size_t>(n), sizeof datagram);
    if (static_cast<size_t>(n) != expected.size() ||
        std::string_view(datagram, length) != expected) {
      if (MayLogTraffic(Clock::now())) {
        log_("discovery: ignored %zd bytes from %s: '%s'", n, from.c_str(),
             PrintableText(std::string_view(datagram, length), 64).c_str());
      }
      continue;
    }
    // The client takes the answer's source address for the server's: with --address, that
    // is the address the requests are taken on.
    iovec data{const_cast<char*>(kDiscoveryAnswer), std::strlen(kDiscoveryAnswer)};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sourceLength;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // IP_PKTINFO with ipi_spec_dst set makes the answer leave from replyFrom_; without it the
    // system picks the source address from its routing.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (replyFromSet_) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = IPPROTO_IP;
      header->cmsg_type = IP_PKTINFO;
      header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
      in_pktinfo info{};
      info.ipi_spec_dst = replyFrom_;
      std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    // Anyone can send a discovery, as often as they like: its lines are capped too.
    const bool sent = ::sendmsg(discovery_.get(), &message, MSG_DONTWAIT) >= 0;
    // errno is kept before MayLogTraffic, whose logging could change it.
    const int error = errno;
    // A capped line skips only the log; the answer has already been sent or has failed.
    if (!MayLogTraffic(Clock::now())) continue;
    if (!sent) {
      log_("discovery from %s: answer failed: %s", from.c_str(), std::strerror(error));
    } else {
      log_("discovery from %s: answered", from.c_str());
    }
  }
}

// Accepts up to kMaxAcceptsPerRound clients, each socket non-blocking and closed on exec.
void WakeUpServer::AcceptClients(Clock::time_point now) {
  for (int round = 0; round < kMaxAcceptsPerRound; ++round) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    ScopedSocket socket(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket.valid()) {
      // ECONNABORTED means the client left before it was accepted and is not worth a line.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        log_("accept: %s", std::strerror(errno));
      }
      return;
    }
    const std::string from = AddressText(peer);
    const std::string sender = SenderText(peer);
    const auto fromSender = static_cast<size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [&](const Connection& connection) { return connection.sender == sender; }));
    const bool full = connections_.size() >= kMaxConnections;
    // A refused client gets no answer and is not kept; the loop goes on to the next pending
    // connection.
    if (full || fromSender >= kMaxConnectionsPerSender) {
      if (MayLogTraffic(now)) {
        if (full) {
          log_("request from %s: refused, %zu clients are being served", from.c_str(),
               connections_.size());
        } else {
          log_(
              "request from %s: refused, %zu connections from %s are open, the most one "
              "sender may have",
              from.c_str(), fromSender, sender.c_str());
        }
      }
      continue;
    }
    if (MayLogTraffic(now)) log_("request from %s: connected", from.c_str());
    // Fields in order: socket, sender, peer, nothing received, the idle deadline from now, last
    // data now, peer still open.
    connections_.push_back({std::move(socket),
                            sender,
                            from,
                            {},
                            now + milliseconds(kRequestIdleTimeoutMs),
                            now,
                            false});
  }
}

bool WakeUpServer::ReadClient(Connection& connection, Clock::time_point now) {
  char buffer[256];
  // Up to 16 reads of 256 bytes per round, so one fast sender cannot hold up the loop.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = ::recv(connection.socket.get(), buffer, sizeof buffer, 0);
    // End of file keeps the connection, so that Judge can decide on what did arrive.
    if (n == 0) {
      connection.peerClosed = true;
      return true;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      log_("request from %s: receive: %s", connection.peer.c_str(), std::strerror(errno));
      return false;
    }
    connection.lastData = now;
    // Enough is kept to show that it is too long; the rest is not looked at.
    const size_t room =
        kMaxWakeUpRequestSize + 1 - std::min(connection.received.size(), kMaxWakeUpRequestSize + 1);
    // Keeps at most one byte past kMaxWakeUpRequestSize: were it 100, with 90 held and 256 read,
    // room is 11 and received reaches 101.
    connection.received.append(buffer, std::min(room, static_cast<size_t>(n)));
    // Once over the limit, reading stops and Judge sees the over-long text.
    if (connection.received.size() > kMaxWakeUpRequestSize) return true;
  }
  return true;
}

// Checks in order: malformed, incomplete, still settling, run's count reached, queue refusal; only
// then is the acknowledgement sent and the order queued.
bool WakeUpServer::Judge(Connection& connection, Clock::time_point now) {
  const RequestReading reading = ReadWakeUpRequest(connection.received);
  const char* peer = connection.peer.c_str();
  // What the client sent, escaped, for the lines that show it.
  const auto received = [&connection] {
    return PrintableText(connection.received, kMaxWakeUpRequestSize);
  };
  if (reading.status == RequestStatus::kMalformed) {
    if (MayLogTraffic(now)) {
      log_("request from %s: rejected, %s: '%s'", peer, reading.problem.c_str(),
           received().c_str());
    }
    return false;
  }
  if (reading.status == RequestStatus::kIncomplete) {
    // An incomplete request waits for more bytes until the peer closes or the idle deadline
    // passes.
    if (connection.peerClosed) {
      if (MayLogTraffic(now)) {
        log_("request from %s: rejected, closed before a whole request: '%s'", peer,
             received().c_str());
      }
      return false;
    }
    if (now >= connection.droppedAt) {
      if (MayLogTraffic(now)) {
        log_("request from %s: dropped, no whole request within %d ms: '%s'", peer,
             kRequestIdleTimeoutMs, received().c_str());
      }
      return false;
    }
    return true;
  }
  // A whole request is acted on only once the client has been quiet for kRequestSettleMs, has
  // closed, or has reached its deadline; bytes arriving meanwhile are appended and the request is
  // read again.
  if (!connection.peerClosed && now < connection.lastData + milliseconds(kRequestSettleMs) &&
      now < connection.droppedAt) {
    return true;
  }
  const WakeUpOrder& order = reading.order;
  const std::string mac = FormatMac(order.mac);
  // Checked here, not at accept, because other requests may have been acknowledged while this one
  // settled.
  if (!AcceptingRequests()) {
    if (MayLogTraffic(now)) {
      log_("request from %s: refused, %d request(s) were all this run takes", peer, options_.count);
    }
    return false;
  }
  // The queue decides per sender and supplies the reason text.
  if (const std::optional<std::string> refusal = pending_.Refusal(connection.sender)) {
    if (MayLogTraffic(now)) log_("request from %s: refused, %s", peer, refusal->c_str());
    return false;
  }
  const std::string_view answer = kWakeUpAcknowledgement;
  // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end the
  // process.
  const ssize_t sent =
      ::send(connection.socket.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent != static_cast<ssize_t>(answer.size())) {
    // A fresh connection takes 17 bytes at once; one that does not is gone.
    log_("request from %s: MAC=%s, the acknowledgement could not be sent: %s", peer, mac.c_str(),
         sent < 0 ? std::strerror(errno) : "partial send");
    return false;
  }
  ++acknowledged_;
  // Add may return a shorter delay than asked; the log line shows both.
  const int delay = pending_.Add(connection.sender, order, now);
  const std::string shortened =
      delay == order.delaySeconds ? "" : " (shortened to " + std::to_string(delay) + ")";
  log_("request from %s: acknowledged, MAC=%s Delay=%d%s Retry=%d Wait=%d", peer, mac.c_str(),
       order.delaySeconds, shortened.c_str(), order.retries, order.waitSeconds);
  // Returning false closes the connection: each connection carries one request.
  return false;
}

// Broadcasts a magic packet for each wake-up the queue hands over as due at `now`.
void WakeUpServer::SendDueWakeUps(Clock::time_point now) {
  sockaddr_in broadcast{};
  broadcast.sin_family = AF_INET;
  broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  broadcast.sin_port = htons(options_.magicPort);
  for (const DueWakeUp& wakeUp : pending_.TakeDue(now)) {
    const auto packet = BuildMagicPacket(wakeUp.mac);
    const std::string mac = FormatMac(wakeUp.mac);
    if (::sendto(magic_.get(), packet.data(), packet.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&broadcast),
                 sizeof broadcast) != static_cast<ssize_t>(packet.size())) {
      log_("wake-up %d/%d for %s: send failed: %s", wakeUp.number, wakeUp.total, mac.c_str(),
           std::strerror(errno));
    } else {
      log_("wake-up %d/%d for %s: magic packet sent", wakeUp.number, wakeUp.total, mac.c_str());
    }
    // A request counts as completed when its last packet is due, whether or not that send
    // succeeded.
    if (wakeUp.number == wakeUp.total) ++completed_;
  }
}

}  // namespace

// Builds a server for one run and blocks until it finishes or stopFd signals.
int RunWakeUpServer(const WakeUpServerOptions& options, int stopFd, std::FILE* log) {
  WakeUpServer server(options, log);
  return server.Run(stopFd);
}

}  // namespace lanprobe::cli
