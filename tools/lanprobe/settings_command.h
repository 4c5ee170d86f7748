// `lanprobe settings`: the environment settings that lanprobe and the component read.
#pragma once

#include "command.h"

namespace lanprobe::cli {

class SettingsCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;
};

}  // namespace lanprobe::cli
