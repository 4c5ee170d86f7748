// Answers the component's operator prompts: scripted answers first (--answer,
// --answers), then the operator at the terminal, else the empty answer.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace lanprobe::cli {

class PromptAnswerer {
 public:
  /// `terminal`: ask the operator on `inputFd` once the scripted answers are used up.
  PromptAnswerer(std::vector<std::string> scripted, bool terminal, int inputFd = 0,
                 int wakeFd = -1);
  /// The answer value for one diagPrompt message.
  std::string Answer(const std::string& message);
  size_t RemainingScripted() const;

 private:
  /// The run is being canceled: `wakeFd` is readable.
  bool Canceled() const;

  mutable std::mutex lock_;  // prompts of concurrent runs are answered one at a time
  std::deque<std::string> scripted_;
  bool terminal_;
  int inputFd_;
  int wakeFd_;
};

/// The answers of an answer file, one per line (an empty line is an empty answer).
/// False with `error` set when the file cannot be read.
bool ReadAnswerFile(const std::string& path, std::vector<std::string>& answers, std::string& error);

}  // namespace lanprobe::cli
