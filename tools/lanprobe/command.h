// One lanprobe subcommand: it defines its own options and runs once they are parsed.
// New subcommands are one file each, listed in command_list.cpp.
#pragma once

#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

namespace lanprobe::cli {

class CommandContext;

class Command {
 public:
  virtual ~Command() = default;
  /// Adds the subcommand, its help and its options to `app`; answers the subcommand.
  virtual CLI::App* Define(CLI::App& app) = 0;
  /// Runs the parsed subcommand; answers the exit status.
  virtual int Run(CommandContext& context) = 0;
};

/// Every subcommand of lanprobe, in the order help lists them; `serve` (the web console, which
/// only the programs that carry it pass) takes its place among them when given.
std::vector<std::unique_ptr<Command>> MakeCommands(std::unique_ptr<Command> serve);

}  // namespace lanprobe::cli
