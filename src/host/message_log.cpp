// Recording callback messages and answering prompts for a host.
#include "host/message_log.h"

#include <cstdlib>
#include <cstring>

#include "common/xml_escape.h"

namespace lanprobe::host {

// A function-local static gives one instance per process, and C++11 guarantees its construction
// happens only once even across threads.
MessageLog& MessageLog::Instance() {
  static MessageLog log;
  return log;
}

// Being static, this can be registered as a plain C callback. A null message is recorded as "".
char* MessageLog::Callback(const char* message) {
  return Instance().Receive(message != nullptr ? message : "");
}

// The observer and handler are copied under the lock and called after it is released. That way
// they can call back into this log, for example Messages(), without deadlocking on the
// non-recursive mutex. A message that is not a diagPrompt gets a null reply.
char* MessageLog::Receive(const char* message) {
  const std::string text = message;
  Observer observer;
  PromptHandler handler;
  {
    std::lock_guard guard(lock_);
    messages_.push_back(text);
    observer = observer_;
    handler = handler_;
  }
  if (observer) observer(text);
  if (!HasRoot(text, "diagPrompt")) return nullptr;

  // The handler's answer comes first. If it returns nullopt, the next queued answer is used. If
  // there is none, the prompt is counted as answered empty and the reply's value is "".
  std::optional<std::string> answer;
  if (handler) answer = handler(text);
  std::lock_guard guard(lock_);
  if (!answer && !answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  if (!answer) ++emptyAnswers_;
  // An answer a"b yields <answer value="a&quot;b"/>.
  const std::string reply = "<answer value=\"" + EscapeAttribute(answer.value_or("")) + "\"/>";
  // The buffer holds size()+1 bytes so the terminator is copied too. MdaAlloc is used when it is
  // set, so the component can release the reply; otherwise malloc is used. If allocation fails,
  // the reply is null.
  auto* buffer = static_cast<char*>(allocate_ != nullptr ? allocate_(reply.size() + 1)
                                                         : std::malloc(reply.size() + 1));
  if (buffer != nullptr) std::memcpy(buffer, reply.c_str(), reply.size() + 1);
  return buffer;
}

void MessageLog::SetAllocator(Allocator allocate) {
  std::lock_guard guard(lock_);
  allocate_ = allocate;
}

void MessageLog::QueueAnswers(const std::vector<std::string>& answers) {
  std::lock_guard guard(lock_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void MessageLog::SetPromptHandler(PromptHandler handler) {
  std::lock_guard guard(lock_);
  handler_ = std::move(handler);
}

void MessageLog::SetObserver(Observer observer) {
  std::lock_guard guard(lock_);
  observer_ = std::move(observer);
}

// A copy is returned so that callers iterate without holding the lock.
std::vector<std::string> MessageLog::Messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

// HasRoot runs on a snapshot, outside the lock.
std::vector<std::string> MessageLog::MessagesOf(const std::string& root) const {
  std::vector<std::string> found;
  for (const std::string& message : Messages()) {
    if (HasRoot(message, root)) found.push_back(message);
  }
  return found;
}

size_t MessageLog::PromptsAnsweredEmpty() const {
  std::lock_guard guard(lock_);
  return emptyAnswers_;
}

// The allocator set by SetAllocator survives Clear.
void MessageLog::Clear() {
  std::lock_guard guard(lock_);
  messages_.clear();
  answers_.clear();
  emptyAnswers_ = 0;
  handler_ = nullptr;
  observer_ = nullptr;
}

// For "  <diagPrompt test=...>" with root diagPrompt, the start is 2 and the character after the
// name is a space, so the result is true. "<diagPromptX" fails because X is not a delimiter.
// "<diagPrompt" with nothing after it fails because `after` equals size().
bool HasRoot(const std::string& message, const std::string& root) {
  const size_t start = message.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || message.compare(start, 1, "<") != 0) return false;
  if (message.compare(start + 1, root.size(), root) != 0) return false;
  const size_t after = start + 1 + root.size();
  return after < message.size() && std::strchr(" \t\r\n/>", message[after]) != nullptr;
}

std::string EscapeAttribute(const std::string& text) {
  // Markup and the quote only: the host's answers go back as they were typed otherwise.
  static constexpr XmlEscapes kAnswerEscapes = MarkupEscapes().Replace('"', "&quot;");
  std::string escaped;
  escaped.reserve(text.size());
  AppendXmlEscaped(escaped, text, kAnswerEscapes);
  return escaped;
}

}  // namespace lanprobe::host
