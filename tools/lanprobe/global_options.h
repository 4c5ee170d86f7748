// The options that every lanprobe command takes.
#pragma once

#include <string>
#include <vector>

namespace lanprobe::cli {

struct GlobalOptions {
  bool verbose = false;              ///< -v: every callback message on stderr
  bool debug = false;                ///< --debug: the component's debug log
  bool factory = false;              ///< --factory: run in factory mode
  bool version = false;              ///< --version
  bool listCommands = false;         ///< --list-commands (hidden): every command, one a line
  std::string directory;             ///< -C: working directory of the run
  std::vector<std::string> answers;  ///< --answer, in order
  std::string answersFile;           ///< --answers
  std::string history;               ///< --history: the run history's database (libpq text)
};

}  // namespace lanprobe::cli
