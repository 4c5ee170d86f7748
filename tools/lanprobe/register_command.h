// `lanprobe register init|import FILE|export|check MAC|duplicates`: the duplicate MAC address
// register in PostgreSQL, set up and looked at from any station.
#pragma once

#include <string>

#include "command.h"

namespace lanprobe::cli {

class RegisterCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  std::string conninfo_;  // --register; empty: LANPROBE_REGISTER
  bool json_ = false;
  std::string file_;  // import
  std::string mac_;   // check
  CLI::App* init_ = nullptr;
  CLI::App* import_ = nullptr;
  CLI::App* export_ = nullptr;
  CLI::App* check_ = nullptr;
  CLI::App* duplicates_ = nullptr;
};

}  // namespace lanprobe::cli
