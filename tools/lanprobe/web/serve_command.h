// `lanprobe serve`: the station's web console, served by the process that holds the component.
#pragma once

#include <string>

#include "command.h"
#include "serve_launcher.h"
#include "web/listen_address.h"

namespace lanprobe::web {

class ServeCommand : public cli::Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(cli::CommandContext& context) override;

 private:
  std::string listen_ = kDefaultListen;
  std::string tokenFile_;
  bool allowSend_ = false;
};

}  // namespace lanprobe::web
