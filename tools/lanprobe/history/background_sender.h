// The history's sender in `lanprobe serve`: a thread of its own that sends the queue after
// each run and periodically, so that no run waits for the database. It tells the operator
// when sending starts to fail and when it works again, not at every try.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "history/history_recorder.h"

namespace lanprobe::cli {

class BackgroundSender {
 public:
  /// Starts the thread, which sends at once (what earlier runs left), then after each Wake()
  /// and every `period`; each send within `budget`.
  BackgroundSender(HistoryRecorder& recorder, std::chrono::milliseconds period,
                   std::chrono::milliseconds budget);
  /// Ends a send in progress at its next cancel check and joins the thread.
  ~BackgroundSender();
  BackgroundSender(const BackgroundSender&) = delete;
  BackgroundSender& operator=(const BackgroundSender&) = delete;

  /// A run has ended: send soon.
  void Wake();

 private:
  void Loop();
  void Report(const SendReport& report);

  HistoryRecorder& recorder_;
  std::chrono::milliseconds period_;
  std::chrono::milliseconds budget_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool woken_ = true;
  bool stopping_ = false;
  std::string lastFailure_;  ///< the caption last told, empty while sending works
  std::thread thread_;
};

}  // namespace lanprobe::cli
