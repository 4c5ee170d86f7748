// `lanprobe partner wol-server`: the wake-up server that the wake-on-LAN test looks for.
#pragma once

#include <string>

#include "command.h"
#include "partner_wol_server.h"

namespace lanprobe::cli {

class PartnerWolServerCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  WakeUpServerOptions options_;
  int magicPort_ = 9;
};

}  // namespace lanprobe::cli
