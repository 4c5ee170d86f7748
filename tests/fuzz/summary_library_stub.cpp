// A hardware-summary library for the summary fuzz target: it answers, as libkorvex_dl.so does,
// whatever PCI summary text the target last handed it.
#include <cstddef>
#include <string>

namespace {

std::string g_summary;  // the text the next GetPCISummary answers
std::string g_answer;   // the last answer, owned here until released

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void SetFuzzPciSummary(const char* text, size_t size) {
  g_summary.assign(text, size);
}

__attribute__((visibility("default"))) const char* GetPCISummary() {
  g_answer = g_summary;
  return g_answer.c_str();
}

__attribute__((visibility("default"))) void FreeLastPCISummaryResult() {
  g_answer.clear();
  g_answer.shrink_to_fit();
}

}  // extern "C"
