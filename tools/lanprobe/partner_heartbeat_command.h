// `lanprobe partner heartbeat ADDRESS`: the partner node's side of the heartbeat test.
#pragma once

#include <string>

#include "command.h"

namespace lanprobe::cli {

class PartnerHeartbeatCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  std::string address_;
  int timeoutSeconds_ = 30;
};

}  // namespace lanprobe::cli
