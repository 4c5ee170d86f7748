// `lanprobe partner heartbeat ADDRESS`: sends the heartbeat to a node whose heartbeat test
// is waiting, and reports whether the node acknowledged it.
#include "partner_heartbeat_command.h"

#include <cstdio>

#include "check_result.h"
#include "tc/network/heartbeat_exchange.h"
#include "tc/network/linux/adapter_socket.h"

namespace lanprobe::cli {

namespace {
// Upper bound for --timeout: 3600 s reaches SendHeartbeat as 3600000 ms.
constexpr int kMaxTimeoutSeconds = 3600;
}  // namespace

CLI::App* PartnerHeartbeatCommand::Define(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("heartbeat",
                         "Send the heartbeat to a node running its heartbeat test and wait for its "
                         "acknowledgement.");
  command->add_option("ADDRESS", address_, "the node's IPv4 address")
      ->required()
      ->check([](const std::string& text) {
        in_addr address{};
        return ParseIpv4(text, address) ? std::string() : "'" + text + "' is not an IPv4 address";
      });
  command
      ->add_option("--timeout", timeoutSeconds_,
                   "seconds to keep trying to reach the node and to wait for its answer")
      ->check(CLI::Range(1, kMaxTimeoutSeconds))
      ->capture_default_str();
  command->footer("Exit status: 0 acknowledged, 1 not acknowledged, 2 usage error.");
  return command;
}

int PartnerHeartbeatCommand::Run(CommandContext&) {
  std::printf("Sending \"%s\" to %s port %u (time-out %d s)\n", kHeartbeatMessage, address_.c_str(),
              static_cast<unsigned>(kHeartbeatPort), timeoutSeconds_);
  // Flushed before SendHeartbeat, which may keep trying for the whole time-out, so the line
  // appears at once even when stdout is a pipe.
  std::fflush(stdout);
  std::string error;
  // SendHeartbeat takes milliseconds and fills `error` on failure; the two exit statuses are the
  // ones the footer lists.
  if (!SendHeartbeat(address_, timeoutSeconds_ * 1000, error)) {
    std::printf("Not acknowledged: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("Acknowledged: the node answered \"%s\"\n", kHeartbeatAnswer);
  return kExitPassed;
}

}  // namespace lanprobe::cli
