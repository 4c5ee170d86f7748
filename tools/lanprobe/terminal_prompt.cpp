// Asks the operator at the terminal.
#include "terminal_prompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console.h"
#include "terminal.h"

namespace lanprobe::cli {
namespace {

// With ICANON off, Ctrl-D no longer ends input at the terminal level, so AskKey has to treat this
// byte as the end itself.
constexpr char kEndOfInput = 0x04;  // Ctrl-D, which raw mode delivers as a byte
// Bytes past this length are still read but dropped until the newline, so an overlong answer is
// cut short rather than split into two answers.
constexpr size_t kMaxLine = 4096;

// Flushed at once so the prompt shows before the blocking read that follows.
void Write(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// One byte from `inputFd`; nullopt at the end of input or when `wakeFd` fires.
std::optional<char> ReadByte(int inputFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{inputFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A negative wakeFd polls only the input; the timeout of -1 waits with no limit, and EINTR
    // restarts the wait.
    const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // The wake descriptor is checked first, so a cancellation wins when a key arrives at the same
    // moment.
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return std::nullopt;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char byte = 0;
    const ssize_t got = ::read(inputFd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return std::nullopt;
    return byte;
  }
}

std::optional<std::string> AskKey(const PromptRequest& prompt, int inputFd, int wakeFd) {
  // The destructor of raw restores the terminal on every return path; since echo is off, a matched
  // key is echoed by hand and any other key rings the bell.
  RawKeyMode raw(inputFd);
  for (;;) {
    const std::optional<char> key = ReadByte(inputFd, wakeFd);
    if (!key || *key == kEndOfInput) return std::nullopt;
    if (*key == '\n' || *key == '\r' || *key == ' ') continue;
    if (auto answer = MatchAnswer(prompt, std::string(1, *key))) {
      Write(std::string(1, *key) + "\n");
      return answer;
    }
    Write("\a");
  }
}

std::optional<std::string> AskLine(const PromptRequest& prompt, int inputFd, int wakeFd) {
  for (;;) {
    std::string line;
    for (;;) {
      const std::optional<char> byte = ReadByte(inputFd, wakeFd);
      if (!byte) return std::nullopt;
      if (*byte == '\n') break;
      if (line.size() < kMaxLine) line += *byte;
    }
    // Strips the CR of a CRLF line ending; a partial line cut off by end of input is dropped, not
    // matched.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto answer = MatchAnswer(prompt, line)) return answer;
    Write("'" + line + "' is none of the options. " + ChoiceHint(prompt));
  }
}

}  // namespace

std::optional<std::string> AskOnTerminal(const PromptRequest& prompt, int inputFd, int wakeFd) {
  // Ends the status line first so the prompt starts on a line of its own; the newline after a
  // missing answer does the same for later output.
  Console::Instance().EndStatusLine();
  Write(RenderPrompt(prompt) + ChoiceHint(prompt));
  std::optional<std::string> answer =
      AcceptsSingleKey(prompt) ? AskKey(prompt, inputFd, wakeFd) : AskLine(prompt, inputFd, wakeFd);
  if (!answer) Write("\n");
  return answer;
}

}  // namespace lanprobe::cli
