// `lanprobe run DEVICE TEST [NAME=VALUE ...]` and `lanprobe run --all [DEVICE]`.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "reply_output.h"
#include "run_request.h"

namespace lanprobe::cli {

/// The test that `run --all` leaves out unless asked: it powers the machine off.
inline constexpr const char* kPowerOffTest = "WOLTest";
/// The highest --loop: the counter is the host's own, and more than this is a typo.
inline constexpr int kMaxLoop = 10000;

class RunCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  int RunSingle(CommandContext& context);
  int RunAll(CommandContext& context);
  /// The request for one test with the options that every run of this command shares.
  RunRequest RequestFor(std::string device, std::string test) const;

  std::vector<std::string> arguments_;
  bool all_ = false;
  int retries_ = -1;
  int loop_ = -1;
  bool ledIdentify_ = false;
  std::vector<std::string> skip_;
  bool allowPowerOff_ = false;
  ReplyFormatFlags format_;
};

}  // namespace lanprobe::cli
