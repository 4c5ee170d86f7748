// Progress of a running test from its diagUpdate messages.
#include "progress_display.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/text_helpers.h"
#include "common/xml_object.h"
#include "console.h"
#include "text_table.h"
#include "xml_reply.h"

namespace lanprobe::cli {
namespace {

constexpr size_t kBarCells = 20;
constexpr int kDefaultHeartbeatSeconds = 30;
// Without a terminal a countdown line every second would bury the rest of the output.
constexpr int kPlainLineEverySeconds = 5;

std::string TimeLeftText(int seconds) {
  return std::to_string(seconds) + " s left";
}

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

std::string FormatProgressBar(const TestStatus& status, size_t width,
                              std::optional<int> secondsLeft) {
  const size_t filled = static_cast<size_t>(status.percent) * kBarCells / 100;
  // Appended piece by piece: GCC 12 at -O3 misreads a prepend as an overlapping copy.
  std::string line = "[";
  line.append(filled, '#').append(kBarCells - filled, '-').append("] ");
  std::string percent = std::to_string(status.percent) + "%";
  line += std::string(4 - std::min<size_t>(4, percent.size()), ' ') + percent;
  if (secondsLeft) line += "  " + TimeLeftText(*secondsLeft);
  if (!status.state.empty()) line += "  " + status.state;
  if (!status.operation.empty()) line += "  " + status.operation;
  // Wider than the terminal, the line would wrap and the redraw would leave copies behind.
  if (width > 1 && DisplayWidth(line) > width - 1) line = WrapText(line, width - 1).front();
  return line;
}

std::string FormatProgressLine(const TestStatus& status, std::optional<int> secondsLeft) {
  std::string line = status.device.empty() ? status.test : status.device + " " + status.test;
  line += ": " + (status.state.empty() ? std::string("update") : status.state) + " " +
          std::to_string(status.percent) + "%";
  if (!status.operation.empty()) line += " - " + status.operation;
  if (secondsLeft) line += ", " + TimeLeftText(*secondsLeft);
  return line;
}

std::optional<int> PartnerWaitSeconds(const RunRequest& request) {
  if (comparenocase(request.test, "heartbeatTest") != 0) return std::nullopt;
  for (const auto& [name, value] : request.parameters) {
    if (comparenocase(name, "timeout") != 0) continue;
    if (value.empty() || std::isdigit(static_cast<unsigned char>(value.front())) == 0) break;
    // Capped like a day: the countdown only has to read right, not overflow.
    long seconds = 0;
    for (size_t i = 0; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]));
         ++i) {
      seconds = std::min(seconds * 10 + (value[i] - '0'), 86400L);
    }
    return static_cast<int>(seconds);
  }
  return kDefaultHeartbeatSeconds;
}

ProgressDisplay::ProgressDisplay(bool live, size_t width, std::optional<int> waitSeconds)
    : live_(live),
      width_(width),
      waitSeconds_(waitSeconds),
      start_(std::chrono::steady_clock::now()),
      counting_(waitSeconds.has_value()) {
  if (counting_) ticker_ = std::jthread([this](std::stop_token stop) { Tick(stop); });
}

ProgressDisplay::~ProgressDisplay() {
  StopTicking();
}

std::optional<int> ProgressDisplay::SecondsLeft() const {
  if (!counting_) return std::nullopt;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
  return std::max<int>(0, *waitSeconds_ - static_cast<int>(elapsed.count()));
}

void ProgressDisplay::Show(bool changed) {
  if (!last_) return;
  const std::optional<int> left = SecondsLeft();
  if (live_) {
    Console::Instance().SetStatusLine(FormatProgressBar(*last_, width_, left));
    return;
  }
  // Plain lines: each change, and while counting down a line every few seconds.
  if (!changed && (!left || *left % kPlainLineEverySeconds != 0 || left == lastLinePrinted_)) {
    return;
  }
  lastLinePrinted_ = left;
  Console::Instance().Message(FormatProgressLine(*last_, left));
}

void ProgressDisplay::Tick(std::stop_token stop) {
  std::unique_lock guard(lock_);
  // Ends at the latest when the time-out has run out; Finish ends it earlier.
  while (counting_ && SecondsLeft().value_or(0) > 0) {
    wake_.wait_for(guard, stop, std::chrono::seconds(1), [] { return false; });
    if (stop.stop_requested()) return;
    Show(false);
  }
}

void ProgressDisplay::StopTicking() {
  if (!ticker_.joinable()) return;
  ticker_.request_stop();
  ticker_.join();
}

void ProgressDisplay::Update(const std::string& message) {
  const std::optional<TestStatus> status = ParseTestUpdate(message);
  if (!status) return;
  std::lock_guard guard(lock_);
  if (last_ == status) return;
  last_ = status;
  // Once the percent moves, the test reports its own progress.
  if (!firstPercent_) firstPercent_ = status->percent;
  if (status->percent != *firstPercent_) counting_ = false;
  Show(true);
}

void ProgressDisplay::Finish() {
  StopTicking();
  std::lock_guard guard(lock_);
  if (live_) Console::Instance().EndStatusLine();
}

}  // namespace lanprobe::cli
