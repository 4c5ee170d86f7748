// `lanprobe send XML`: one raw command document, its reply printed.
#pragma once

#include <string>

#include "command.h"
#include "reply_output.h"

namespace lanprobe::cli {

class SendCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  std::string request_;
  ReplyFormatFlags format_;
};

}  // namespace lanprobe::cli
