// `lanprobe version` and `--version`: the CLI's version and the component's.
#pragma once

#include "command.h"

namespace lanprobe::cli {

class VersionCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;
};

/// Prints both versions; answers the exit status.
int PrintVersions(CommandContext& context);

}  // namespace lanprobe::cli
