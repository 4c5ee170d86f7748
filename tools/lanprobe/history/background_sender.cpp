// The history's sender thread in `lanprobe serve`.
#include "history/background_sender.h"

namespace lanprobe::cli {

// thread_ is declared last, so every other member, woken_ among them, is set before Loop starts.
// Because woken_ starts true, the first wait returns at once and sends what earlier runs left.
BackgroundSender::BackgroundSender(HistoryRecorder& recorder, std::chrono::milliseconds period,
                                   std::chrono::milliseconds budget)
    : recorder_(recorder), period_(period), budget_(budget), thread_([this] { Loop(); }) {}

BackgroundSender::~BackgroundSender() {
  {
    std::lock_guard guard(lock_);
    // stopping_ is set under lock_ so that both the wait's predicate and the send's cancel
    // callback see it.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundSender::Wake() {
  {
    std::lock_guard guard(lock_);
    woken_ = true;
  }
  wake_.notify_all();
}

void BackgroundSender::Loop() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    // The wait ends on Wake, on shutdown, or after period_. A timeout falls through and sends too,
    // which is the periodic send.
    wake_.wait_for(guard, period_, [this] { return woken_ || stopping_; });
    if (stopping_) break;
    // woken_ is cleared before the send, so a Wake that arrives during the send causes one more
    // send right after.
    woken_ = false;
    // The lock is let go for the whole send, so that Wake and the destructor are not held up by
    // the database. The cancel callback takes the lock only for a moment.
    guard.unlock();
    const SendReport report = recorder_.Send(
        budget_,
        [this] {
          std::lock_guard stop(lock_);
          return stopping_;
        },
        false);
    guard.lock();
    // A send that the shutdown cut short has nothing to tell.
    if (stopping_) break;
    Report(report);
  }
}

void BackgroundSender::Report(const SendReport& report) {
  for (const std::string& line :
       DescribeSend(report, recorder_.queue(), "this console sends them once it can")) {
    // The same outage once, not at every try.
    if (report.failure && line.find(report.failure->caption) != std::string::npos &&
        report.failure->caption == lastFailure_) {
      continue;
    }
    recorder_.Tell(line);
  }
  if (report.failure) {
    lastFailure_ = report.failure->caption;
  } else if (!lastFailure_.empty() && report.queueError.empty()) {
    lastFailure_.clear();
    recorder_.Tell("history: the database can be reached again; " + std::to_string(report.taken) +
                   " waiting record(s) sent");
  }
}

}  // namespace lanprobe::cli
