// Answers the component's operator prompts.
#include "prompt_answerer.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "console.h"
#include "prompt_request.h"
#include "terminal_prompt.h"

namespace lanprobe::cli {
namespace {

// RenderPrompt ends every line with a newline. Only the last one is dropped before the whole text
// goes to the console as one message.
void ShowPrompt(const PromptRequest& prompt) {
  std::string text = RenderPrompt(prompt);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  Console::Instance().Message(text);
}

}  // namespace

// The scripted answers go into a deque so Answer can take them from the front, in the order given.
PromptAnswerer::PromptAnswerer(std::vector<std::string> scripted, bool terminal, int inputFd,
                               int wakeFd)
    : scripted_(scripted.begin(), scripted.end()),
      terminal_(terminal),
      inputFd_(inputFd),
      wakeFd_(wakeFd) {}

// A zero timeout makes the poll a check rather than a wait. A negative wakeFd_, the default -1,
// never reports a cancellation.
bool PromptAnswerer::Canceled() const {
  pollfd wake = {wakeFd_, POLLIN, 0};
  return wakeFd_ >= 0 && ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

size_t PromptAnswerer::RemainingScripted() const {
  std::lock_guard guard(lock_);
  return scripted_.size();
}

// The lock is held for the whole answer, including the wait at the terminal. Concurrent prompts
// therefore queue up, and each scripted answer goes to exactly one prompt in arrival order.
std::string PromptAnswerer::Answer(const std::string& message) {
  std::lock_guard guard(lock_);
  Console& console = Console::Instance();
  const std::optional<PromptRequest> prompt = ParsePrompt(message);
  if (!prompt) {
    console.Message("lanprobe: an unreadable prompt gets the empty answer: " + message);
    return {};
  }
  // A scripted answer is used up even when it matches no option. It is passed on as typed, so the
  // next prompt still gets the next line.
  if (!scripted_.empty()) {
    const std::string given = scripted_.front();
    scripted_.pop_front();
    ShowPrompt(*prompt);
    if (auto answer = MatchAnswer(*prompt, given)) {
      console.Message("  answered '" + given + "'");
      return *answer;
    }
    console.Message("lanprobe: the answer '" + given +
                    "' is none of the options; the component gets it unchanged");
    return given;
  }
  // When the terminal gives no answer, Canceled only chooses which message explains it; both cases
  // send the empty answer.
  if (terminal_) {
    if (auto answer = AskOnTerminal(*prompt, inputFd_, wakeFd_)) return *answer;
    console.Message(Canceled() ? "lanprobe: the run is being canceled; the prompt gets the empty "
                                 "answer"
                               : "lanprobe: no answer given; the component gets the empty answer");
    return {};
  }
  ShowPrompt(*prompt);
  console.Message(std::string("lanprobe: no answer left for this prompt (--answer, --answers); "
                              "the component gets the empty answer") +
                  (prompt->options.empty() ? "" : ", which selects the first option"));
  return {};
}

// Lines are appended, so answers already in the vector stay ahead of the file's. On a read error,
// the lines read so far remain.
bool ReadAnswerFile(const std::string& path, std::vector<std::string>& answers,
                    std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read the answer file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(file, line)) {
    // Dropping a trailing '\r' makes a file with CRLF line ends give the same answers as one with
    // LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    answers.push_back(line);
  }
  // bad() is checked rather than fail(), because getline sets failbit at the end of every file;
  // only a real read error counts.
  if (file.bad()) {
    error = "cannot read the answer file " + path;
    return false;
  }
  return true;
}

}  // namespace lanprobe::cli
