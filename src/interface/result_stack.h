// Reply strings handed to the host, kept until the host releases them newest-first.
#pragma once

#include <string>
#include <vector>

namespace lanprobe {

/// The strings one export returned on one thread that the host has not released.
class ResultStack {
 public:
  ResultStack() = default;
  ResultStack(const ResultStack&) = delete;
  ResultStack& operator=(const ResultStack&) = delete;
  ~ResultStack();

  /// Copies the text into a buffer from MdaAlloc and keeps it; nullptr when out of memory.
  const char* Push(const std::string& text);
  /// Releases the most recent string; nothing when none is kept.
  void FreeLast();
  size_t Size() const { return strings_.size(); }

 private:
  std::vector<char*> strings_;
};

/// The calling thread's stack of ExecuteXMLCommand results.
ResultStack& CommandResults();
/// The calling thread's stack of SetCallback results.
ResultStack& CallbackResults();

}  // namespace lanprobe
