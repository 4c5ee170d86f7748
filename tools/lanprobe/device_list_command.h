// `lanprobe catalog` and `lanprobe id`: the template device or the adapters, as a table.
#pragma once

#include <string>

#include "command.h"
#include "reply_output.h"

namespace lanprobe::cli {

class DeviceListCommand : public Command {
 public:
  /// `name`: the subcommand; `request`: the command document it sends.
  DeviceListCommand(std::string name, std::string request, std::string description);
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  std::string name_;
  std::string request_;
  std::string description_;
  ReplyFormatFlags format_;
};

}  // namespace lanprobe::cli
