// Progress of a running test from its diagUpdate messages.
#include "progress_display.h"

#include <algorithm>
#include <cstdlib>

#include "common/xml_object.h"
#include "console.h"
#include "text_table.h"
#include "xml_reply.h"

namespace lanprobe::cli {
namespace {

constexpr size_t kBarCells = 20;

}  // namespace

std::optional<TestStatus> ParseTestUpdate(const std::string& message) {
  try {
    const XmlObject update(message);
    if (update.NameIs("diagUpdate") != 0 || update.FindAttribute("test") == nullptr) {
      return std::nullopt;
    }
    TestStatus status;
    status.device = update.GetAttribute("device");
    status.test = update.GetAttribute("test");
    status.state = update.GetAttribute("currentState");
    status.operation = Trim(update.GetAttribute("OperationCaption"));
    status.percent = std::clamp(std::atoi(update.GetAttribute("percentComplete").c_str()), 0, 100);
    return status;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string FormatProgressBar(const TestStatus& status, size_t width) {
  const size_t filled = static_cast<size_t>(status.percent) * kBarCells / 100;
  // Appended piece by piece: GCC 12 at -O3 misreads a prepend as an overlapping copy.
  std::string line = "[";
  line.append(filled, '#').append(kBarCells - filled, '-').append("] ");
  std::string percent = std::to_string(status.percent) + "%";
  line += std::string(4 - std::min<size_t>(4, percent.size()), ' ') + percent;
  if (!status.state.empty()) line += "  " + status.state;
  if (!status.operation.empty()) line += "  " + status.operation;
  // Wider than the terminal, the line would wrap and the redraw would leave copies behind.
  if (width > 1 && DisplayWidth(line) > width - 1) line = WrapText(line, width - 1).front();
  return line;
}

std::string FormatProgressLine(const TestStatus& status) {
  std::string line = status.device.empty() ? status.test : status.device + " " + status.test;
  line += ": " + (status.state.empty() ? std::string("update") : status.state) + " " +
          std::to_string(status.percent) + "%";
  if (!status.operation.empty()) line += " - " + status.operation;
  return line;
}

ProgressDisplay::ProgressDisplay(bool live, size_t width) : live_(live), width_(width) {}

void ProgressDisplay::Update(const std::string& message) {
  const std::optional<TestStatus> status = ParseTestUpdate(message);
  if (!status) return;
  std::lock_guard guard(lock_);
  if (last_ == status) return;
  last_ = status;
  if (live_) {
    Console::Instance().SetStatusLine(FormatProgressBar(*status, width_));
  } else {
    Console::Instance().Message(FormatProgressLine(*status));
  }
}

void ProgressDisplay::Finish() {
  std::lock_guard guard(lock_);
  if (live_) Console::Instance().EndStatusLine();
}

}  // namespace lanprobe::cli
