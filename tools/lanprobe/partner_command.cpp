// `lanprobe partner ...`: the group of partner programs, each one a command of its own.
#include "partner_command.h"

#include "check_result.h"
#include "partner_heartbeat_command.h"
#include "partner_wol_server_command.h"

namespace lanprobe::cli {

PartnerCommand::PartnerCommand() = default;
PartnerCommand::~PartnerCommand() = default;

CLI::App* PartnerCommand::Define(CLI::App& app) {
  group_ = app.add_subcommand(
      "partner", "Play the partner of a test: send a heartbeat, or serve wake-up requests.");
  // One partner program must be named; `lanprobe partner` alone is a usage error.
  group_->require_subcommand(1);
  group_->footer(
      "The partner programs run on their own: they load no component and ignore -C and "
      "--factory.\nSee `lanprobe partner PROGRAM --help` for each.");
  std::vector<std::unique_ptr<Command>> programs;
  programs.push_back(std::make_unique<PartnerHeartbeatCommand>());
  programs.push_back(std::make_unique<PartnerWolServerCommand>());
  // Each program adds its own subcommand to the group, and the pair keeps that subcommand with the
  // command object that holds its options, which Run needs to dispatch.
  for (auto& program : programs) {
    CLI::App* subcommand = program->Define(*group_);
    programs_.emplace_back(subcommand, std::move(program));
  }
  return group_;
}

int PartnerCommand::Run(CommandContext& context) {
  // The parser marks the chosen subcommand as parsed; its program gets the context and its exit
  // status is returned, or kExitError if none was marked.
  for (auto& [subcommand, program] : programs_) {
    if (subcommand->parsed()) return program->Run(context);
  }
  return kExitError;
}

}  // namespace lanprobe::cli
