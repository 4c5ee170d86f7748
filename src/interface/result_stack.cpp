// Per-thread result stacks, so that each release takes its own thread's newest reply.
#include "interface/result_stack.h"

#include <cstdlib>
#include <cstring>

namespace lanprobe {

ResultStack::~ResultStack() {
  // A thread that ends with unreleased results must not leak them.
  for (char* text : strings_) std::free(text);
}

const char* ResultStack::Push(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  try {
    strings_.push_back(copy);
  } catch (...) {
    std::free(copy);
    return nullptr;
  }
  return copy;
}

void ResultStack::FreeLast() {
  if (strings_.empty()) return;
  std::free(strings_.back());
  strings_.pop_back();
}

ResultStack& CommandResults() {
  thread_local ResultStack stack;
  return stack;
}

ResultStack& CallbackResults() {
  thread_local ResultStack stack;
  return stack;
}

}  // namespace lanprobe
