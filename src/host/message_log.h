// Host side of the callback: records every message the component sends and answers
// operator prompts from a script (or a handler), as a diagnostics host does.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lanprobe::host {

/// Process-wide, since a C callback carries no context of its own. Thread-safe:
/// the component calls back on every thread that runs a command.
class MessageLog {
 public:
  using Allocator = void* (*)(size_t);
  /// Answers one diagPrompt message; nullopt falls back to the scripted answers.
  using PromptHandler = std::function<std::optional<std::string>(const std::string& prompt)>;
  using Observer = std::function<void(const std::string& message)>;

  static MessageLog& Instance();
  /// The function to register with SetCallback.
  static char* Callback(const char* message);

  /// The component's MdaAlloc: replies are allocated with it and released by the component.
  void SetAllocator(Allocator allocate);
  /// Answers for the next prompts, in order; once used up, prompts get "".
  void QueueAnswers(const std::vector<std::string>& answers);
  void SetPromptHandler(PromptHandler handler);
  /// Called for every message as it arrives (on the component's calling thread).
  void SetObserver(Observer observer);

  std::vector<std::string> Messages() const;
  /// The messages whose root element is `root` ("diagEvent", "diagUpdate", "diagPrompt").
  std::vector<std::string> MessagesOf(const std::string& root) const;
  size_t PromptsAnsweredEmpty() const;
  /// Forgets messages, answers, handler and observer.
  void Clear();

 private:
  MessageLog() = default;
  char* Receive(const char* message);

  mutable std::mutex lock_;
  std::vector<std::string> messages_;
  std::deque<std::string> answers_;
  size_t emptyAnswers_ = 0;
  Allocator allocate_ = nullptr;
  PromptHandler handler_;
  Observer observer_;
};

/// `<name ` or `<name>` or `<name/>` at the start of the message (after blanks).
bool HasRoot(const std::string& message, const std::string& root);
/// The text with &, <, > and " written as entities, for an attribute value.
std::string EscapeAttribute(const std::string& text);

}  // namespace lanprobe::host
