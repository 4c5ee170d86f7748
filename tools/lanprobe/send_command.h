// `lanprobe send XML|-|--file FILE`: one raw command document, its reply printed.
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
  /// The document from the argument, standard input ("-") or --file; false when there is
  /// none or it cannot be read (reported).
  bool ReadRequest(std::string& request) const;

  std::string argument_;
  std::string file_;
  bool noId_ = false;
  ReplyFormatFlags format_;
};

}  // namespace lanprobe::cli
