// `lanprobe serve` in lanprobe itself: the web console is the program lanprobe-console beside
// it, started in lanprobe's place with the same arguments. So every other command starts
// without loading the HTTP server and the libraries it links.
#pragma once

#include <string>

#include "command.h"

namespace lanprobe::cli {

/// The serve command's name and help line, the same in both programs.
inline constexpr const char* kServeName = "serve";
inline constexpr const char* kServeDescription =
    "Serve the web console of the test station: adapters, tests, runs, prompts.";
/// The web console's program, looked for beside the running lanprobe.
inline constexpr const char* kConsoleProgram = "lanprobe-console";

class ServeLauncher : public Command {
 public:
  /// `argv` as main received it; it outlives the command.
  ServeLauncher(int argc, char** argv) : argc_(argc), argv_(argv) {}
  CLI::App* Define(CLI::App& app) override;
  /// Replaces the process with lanprobe-console; answers only when that fails.
  int Run(CommandContext& context) override;

 private:
  int argc_;
  char** argv_;
};

/// lanprobe-console in the directory of the running program.
std::string ConsoleProgramPath();

}  // namespace lanprobe::cli
