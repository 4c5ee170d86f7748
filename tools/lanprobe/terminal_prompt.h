// Asks the operator at the terminal: one key where one key can choose, else a line.
#pragma once

#include <optional>
#include <string>

#include "prompt_request.h"

namespace lanprobe::cli {

/// Shows the prompt on stderr and reads the choice from `inputFd`. Answers the value
/// for the component, or nullopt when input ended or `wakeFd` became readable (the run
/// is being canceled). The terminal's mode is restored before it returns.
std::optional<std::string> AskOnTerminal(const PromptRequest& prompt, int inputFd, int wakeFd);

}  // namespace lanprobe::cli
