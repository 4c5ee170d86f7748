// The lanprobe command line: global options, the subcommands, and the run of one.
#pragma once

#include <memory>

#include "command.h"

namespace lanprobe::cli {

/// Parses the arguments and runs the chosen command; answers the exit status. `serve` is
/// the web console's command: the console itself in lanprobe-console, a launcher of it in
/// lanprobe (which so stays free of the HTTP server's libraries).
int RunCli(int argc, char** argv, std::unique_ptr<Command> serve);
/// main's work: the interrupt handler around RunCli, no exception let out.
int RunMain(int argc, char** argv, std::unique_ptr<Command> serve);

}  // namespace lanprobe::cli
