// Starts lanprobe-console in lanprobe's place for `lanprobe serve`.
#include "serve_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "check_result.h"
#include "command_context.h"

namespace lanprobe::cli {

CLI::App* ServeLauncher::Define(CLI::App& app) {
  CLI::App* command = app.add_subcommand(kServeName, kServeDescription);
  // Everything after `serve`, --help included, is lanprobe-console's to read.
  command->prefix_command();
  command->fallthrough(false);
  command->set_help_flag();
  return command;
}

int ServeLauncher::Run(CommandContext& /*context*/) {
  const std::string console = ConsoleProgramPath();
  std::vector<char*> args(argv_, argv_ + argc_);
  args.push_back(nullptr);
  args[0] = const_cast<char*>(console.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  // The blocked signals and the open descriptors carry over; the console sets up its own.
  ::execv(console.c_str(), args.data());
  const int error = errno;
  ReportProblem(error == ENOENT ? "the web console is not installed: " + console + " not found"
                                : "cannot start " + console + ": " + std::strerror(error));
  return kExitError;
}

std::string ConsoleProgramPath() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kConsoleProgram;
  return (self.parent_path() / kConsoleProgram).string();
}

}  // namespace lanprobe::cli
