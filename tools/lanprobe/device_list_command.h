// `lanprobe catalog` and `lanprobe id`: the template device or the adapters, as a table.
#pragma once

#include <string>

#include "command.h"
#include "device_table.h"
#include "reply_output.h"

namespace lanprobe::cli {

class DeviceListCommand : public Command {
 public:
  /// `name`: the subcommand; `request`: the command document it sends; `kind`: what its
  /// devices are, which decides the table's columns.
  DeviceListCommand(std::string name, std::string request, std::string description,
                    DeviceTableKind kind);
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  std::string name_;
  std::string request_;
  std::string description_;
  DeviceTableKind kind_;
  ReplyFormatFlags format_;
};

}  // namespace lanprobe::cli
