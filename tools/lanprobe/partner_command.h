// `lanprobe partner ...`: the programs that play the other side of an exchange with the node
// under test (heartbeat sender, wake-up server), for a partner machine or a test network.
#pragma once

#include <memory>
#include <vector>

#include "command.h"

namespace lanprobe::cli {

class PartnerCommand : public Command {
 public:
  PartnerCommand();
  ~PartnerCommand() override;
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  CLI::App* group_ = nullptr;
  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> programs_;
};

}  // namespace lanprobe::cli
