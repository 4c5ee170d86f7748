// `lanprobe partner wol-server`: serves wake-up requests until Ctrl-C, or until --count
// requests were carried out.
#include "partner_wol_server_command.h"

#include <cstdio>

#include "interrupt_handler.h"
#include "tc/network/linux/adapter_socket.h"
#include "tc/network/wake_up_request.h"
#include "wake_up_queue.h"

namespace lanprobe::cli {

// CLI11 writes each parsed option straight into options_ or magicPort_, so every value is in place
// by the time Run reads it. Options left out keep their member defaults.
CLI::App* PartnerWolServerCommand::Define(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "wol-server",
      "Serve wake-up requests: answer the discovery, acknowledge each request and "
      "send the magic packets it asks for.");
  command->add_option("--interface", options_.interfaceName,
                      "serve through this network interface only (also the magic packets)");
  command
      ->add_option("--address", options_.address,
                   "take requests on this IPv4 address only and answer discoveries from it")
      ->check([](const std::string& text) {
        // ParseIpv4 fills a throwaway address because the check only needs its verdict. An empty
        // string accepts the text; any other string is the error CLI11 reports.
        in_addr address{};
        return ParseIpv4(text, address) ? std::string() : "'" + text + "' is not an IPv4 address";
      });
  // The range starts at 1 because 0 is the default meaning "serve without limit", and it can only
  // come from leaving --count out.
  command
      ->add_option("--count", options_.count,
                   "stop once this many requests were acknowledged and their wake-ups sent")
      ->check(CLI::Range(1, 1000000));
  // The port is read into an int and checked against 1..65535 before Run narrows it to uint16_t.
  // Without the check, 65545 would silently become 9. The default string makes the help show 9.
  command->add_option("--magic-port", magicPort_, "UDP port of the magic packets")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  // The footer is built from the same constants the server and queue use, so the help text follows
  // any change to them.
  command->footer(
      "Discovery on UDP " + std::to_string(kWakeUpDiscoveryPort) + ", requests on TCP " +
      std::to_string(kWakeUpRequestPort) +
      ". Each step is logged on stdout with a time stamp; lines about discoveries, connections "
      "and refused traffic at most " +
      std::to_string(kTrafficLinesPerSecond) + " a second.\nOne sender (source address) may have " +
      std::to_string(kMaxPendingWakeUpsPerSender) + " wake-ups waiting and " +
      std::to_string(kMaxConnectionsPerSender) + " connections open; a delay beyond " +
      std::to_string(kMaxHonouredDelaySeconds) +
      " s is shortened to it.\n"
      "Ctrl-C stops it (exit status 0); exit status 2 when it cannot open its sockets.");
  return command;
}

int PartnerWolServerCommand::Run(CommandContext&) {
  options_.magicPort = static_cast<uint16_t>(magicPort_);
  // Ctrl-C makes the wake descriptor readable, which ends the serving loop in order.
  ScopedCancelAction stopOnInterrupt([] {});
  // The interrupt handler's wake descriptor serves as the stop descriptor, and the log goes to
  // stdout. The server's 0 or 2 is passed out unchanged as the exit status.
  const int status = RunWakeUpServer(options_, InterruptHandler::Instance().WakeFd(), stdout);
  return status;
}

}  // namespace lanprobe::cli
