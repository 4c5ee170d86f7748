// The console's test runs: each on its own thread (a bounded number at once), its progress
// and prompts taken from the component's callback, its prompt answered over HTTP, its
// result kept for the history (the last kMaxKeptRuns). Every change goes out as an event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "check_result.h"
#include "component_session.h"
#include "prompt_request.h"
#include "run_request.h"
#include "web/event_hub.h"

namespace lanprobe::web {

/// Ended runs kept for the list and the history; beyond this, those that ended first are
/// dropped. Runs that have not ended are always kept.
inline constexpr size_t kMaxKeptRuns = 1000;

/// What a request about one run came to: an HTTP status and, unless it is 2xx, why.
struct BoardAnswer {
  int status = 200;
  std::string error;
  nlohmann::ordered_json body;
};

class RunBoard {
 public:
  /// Told of each run as it ends, before anyone can see it ended: its request, its outcome
  /// and the seconds it took. On the run's thread.
  using RunEnded =
      std::function<void(const cli::RunRequest&, const cli::TestOutcome&, double seconds)>;

  /// Takes over the session's listener and prompt handler until destroyed.
  RunBoard(cli::ComponentSession& session, EventHub& events, size_t maxActive,
           RunEnded runEnded = nullptr);
  /// Cancels what still runs and waits for it.
  ~RunBoard();
  RunBoard(const RunBoard&) = delete;
  RunBoard& operator=(const RunBoard&) = delete;

  /// Starts the run on its own thread: 201 with the run, or 503 when `maxActive` run already.
  BoardAnswer Start(cli::RunRequest request);
  BoardAnswer Get(int id) const;
  /// {"runs": every kept run, oldest first; "dropped": how many ended runs were let go}.
  nlohmann::ordered_json List() const;
  /// The open prompt of the run (404 when there is none).
  BoardAnswer OpenPrompt(int id) const;
  /// True while the run's open prompt shows the picture `name` on one of its options.
  bool PromptShows(int id, const std::string& name) const;
  /// Answers the open prompt with an option's label, hotkey or caption (or the text of a
  /// prompt without options); 409 when no prompt is open, 400 when no option matches.
  BoardAnswer Answer(int id, const std::string& choice);
  /// Sends cancelTest for the run and withdraws its open prompt; 409 when it has ended.
  BoardAnswer Cancel(int id);
  /// The results of the kept runs, as `lanprobe run --json` prints them, with "held" (how
  /// many results it holds) and "dropped" (how many earlier ones were let go).
  nlohmann::ordered_json History() const;
  /// Runs that have not ended.
  size_t Active() const;

  /// Cancels every run that has not ended (shutdown).
  void CancelAll();
  /// Waits up to `bound` for every run to end; false when some still run.
  bool WaitAll(std::chrono::milliseconds bound);

 private:
  struct Run {
    int id = 0;
    cli::RunRequest request;
    std::string started;  ///< UTC, ISO 8601
    std::string state = "starting";
    int percent = 0;
    /// Counts the run's published changes: a page keeps the newest of the copies it gets
    /// from events and from replies, which may arrive in either order.
    int revision = 0;
    std::string operation;
    bool canceling = false;
    bool promptWithdrawn = false;  ///< canceled: prompts get the empty answer at once
    bool finished = false;
    // The open prompt, while the component's thread waits for its answer.
    std::optional<cli::PromptRequest> prompt;
    std::vector<std::string> promptImages;  ///< per option; empty texts when none
    int promptSerial = 0;
    std::optional<std::string> answer;
    std::optional<cli::TestOutcome> outcome;
    std::thread thread;
  };

  void Execute(Run& run);
  void OnMessage(const std::string& message);
  std::string OnPrompt(const std::string& message);
  /// The run a callback message belongs to: the one on the calling thread, else the oldest
  /// unfinished run of that device and test. Lock held.
  Run* OwnerOf(const std::string& device, const std::string& test);
  nlohmann::ordered_json RunJson(const Run& run) const;
  nlohmann::ordered_json PromptJson(const Run& run) const;
  void PublishRun(Run& run);
  /// Joins the threads of ended runs. Lock held.
  void ReapThreads();
  /// Lets go of the runs that ended first, beyond kMaxKeptRuns. Lock held.
  void DropOldRuns();
  /// The run with the id; nullptr when there is none. Lock held.
  Run* Find(int id) const;

  cli::ComponentSession& session_;
  EventHub& events_;
  size_t maxActive_;
  RunEnded runEnded_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<int, std::unique_ptr<Run>> runs_;
  std::deque<int> ended_;  ///< ids of the kept runs that have ended, in the order they ended
  uint64_t dropped_ = 0;   ///< ended runs let go since the start
  int nextId_ = 1;
  bool closing_ = false;
};

}  // namespace lanprobe::web
