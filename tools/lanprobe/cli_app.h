// The lanprobe command line: global options, the subcommands, and the run of one.
#pragma once

namespace lanprobe::cli {

/// Parses the arguments and runs the chosen command; answers the exit status.
int RunCli(int argc, char** argv);

}  // namespace lanprobe::cli
