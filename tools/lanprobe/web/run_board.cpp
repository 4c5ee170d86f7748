// The console's test runs.
#include "web/run_board.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "common/text_helpers.h"
#include "common/xml_object.h"
#include "json_output.h"
#include "progress_display.h"

namespace lanprobe::web {
namespace {

using Json = nlohmann::ordered_json;

// The run whose runTest the calling thread carries: the component calls back on the thread
// of the run, which tells two runs of one test apart.
thread_local void* tCurrentRun = nullptr;

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  // The format yields 20 characters at second precision, well inside the 32-byte buffer.
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The label an option is chosen by, as the CLI shows it: 1 to N, or a to z.
std::string ChoiceLabelOf(const cli::PromptRequest& prompt, size_t index) {
  // Index 0 gives "a" with letters and "1" with numbers; index 2 gives "c" or "3".
  if (cli::LettersChoose(prompt)) return std::string(1, static_cast<char>('a' + index));
  return std::to_string(index + 1);
}

std::vector<std::string> OptionImages(const std::string& message) {
  std::vector<std::string> images;
  try {
    // An unparsable message yields no images at all, so PromptJson then shows no picture on any
    // option.
    const XmlObject element(message);
    for (const XmlObject* option : element.FindChildren("option")) {
      images.push_back(option->GetAttribute("image"));
    }
  } catch (const std::exception&) {
  }
  return images;
}

// The progress in the component's testResult, its last word on the run; nullopt for
// another reply or an odd percent.
std::optional<cli::TestStatus> FinalStatus(const std::string& reply) {
  try {
    const XmlObject result(reply);
    if (result.NameIs("testResult") != 0) return std::nullopt;
    cli::TestStatus status;
    const std::string text = result.GetAttribute("percentComplete");
    // The whole attribute must be a number: "45%" or "" is refused, while "150" is clamped to 100
    // and "-5" to 0.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), status.percent);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    status.percent = std::clamp(status.percent, 0, 100);
    status.operation = result.GetAttribute("OperationCaption");
    return status;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

BoardAnswer Problem(int status, std::string error) {
  return {status, std::move(error), nullptr};
}

}  // namespace

RunBoard::RunBoard(cli::ComponentSession& session, EventHub& events, size_t maxActive,
                   RunEnded runEnded)
    : session_(session), events_(events), maxActive_(maxActive), runEnded_(std::move(runEnded)) {
  // Both callbacks capture this; the destructor replaces them before the board's members go away.
  session_.SetListener([this](const std::string& message) { OnMessage(message); });
  session_.SetPromptHandler([this](const std::string& message) { return OnPrompt(message); });
}

RunBoard::~RunBoard() {
  CancelAll();
  WaitAll(std::chrono::seconds(10));
  session_.SetListener(nullptr);
  // After the board is gone, a prompt handler that answers empty at once replaces the one that
  // would wait on this board.
  session_.SetPromptHandler([](const std::string&) { return std::string(); });
  std::lock_guard guard(lock_);
  for (auto& [id, run] : runs_) {
    // Still inside the component after the wait: the process ends before it returns.
    if (run->thread.joinable()) run->thread.detach();
  }
}

RunBoard::Run* RunBoard::Find(int id) const {
  const auto found = runs_.find(id);
  return found == runs_.end() ? nullptr : found->second.get();
}

void RunBoard::ReapThreads() {
  for (auto& entry : runs_) {
    Run& run = *entry.second;
    // A thread is joined only after its run shows finished. Finished is set under the lock, and
    // anyone who sees it has taken the lock after Execute released it, so the join never waits on
    // this lock.
    if (run.finished && run.thread.joinable()) run.thread.join();
  }
}

void RunBoard::DropOldRuns() {
  // With kMaxKeptRuns at 1000, the 1001st run to end pushes the deque to 1001 and drops the run
  // that ended first.
  while (ended_.size() > kMaxKeptRuns) {
    const auto entry = runs_.find(ended_.front());
    ended_.pop_front();
    if (entry == runs_.end()) continue;
    // An ended run's thread has left the lock for good: it only returns.
    std::thread& thread = entry->second->thread;
    if (thread.joinable()) {
      // Execute calls this on its own thread, and when its own run is the one dropped it cannot
      // join itself, so it detaches.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    runs_.erase(entry);
    ++dropped_;
  }
}

BoardAnswer RunBoard::Start(cli::RunRequest request) {
  std::lock_guard guard(lock_);
  // Ended threads are joined before new work, so the thread handles of finished runs do not pile
  // up.
  ReapThreads();
  // closing_ is set by CancelAll; after that no run starts.
  if (closing_) return Problem(503, "the server is shutting down");
  size_t active = 0;
  for (const auto& entry : runs_) active += entry.second->finished ? 0 : 1;
  if (active >= maxActive_) {
    return Problem(503, std::to_string(active) +
                            " runs are going, the most at once; start this "
                            "one when one has ended");
  }
  auto run = std::make_unique<Run>();
  run->id = nextId_++;
  run->request = std::move(request);
  run->started = UtcNow();
  // The reference is taken before the move. The unique_ptr keeps the Run at one address while the
  // map changes, which the thread's lambda depends on.
  Run& added = *run;
  runs_.emplace(added.id, std::move(run));
  // The thread starts while the lock is held. Its callbacks and its end all need the lock, so this
  // run's first "run" event is always published before any change the thread makes.
  added.thread = std::thread([this, &added] { Execute(added); });
  ++added.revision;
  BoardAnswer answer{201, {}, RunJson(added)};
  events_.Publish("run", answer.body);
  return answer;
}

void RunBoard::Execute(Run& run) {
  // Set before the component is called, so callbacks on this thread find their run in OwnerOf; it
  // is cleared before the lock is taken.
  tCurrentRun = &run;
  cli::TestOutcome outcome;
  std::optional<cli::TestStatus> finalStatus;
  const auto began = std::chrono::steady_clock::now();
  try {
    // An exception from the session or from reading the reply turns into an error verdict carrying
    // its message.
    const std::string reply = session_.Execute(cli::BuildRunTestRequest(run.request));
    outcome = cli::ReadTestOutcome(reply);
    finalStatus = FinalStatus(reply);
  } catch (const std::exception& error) {
    outcome.verdict = cli::Verdict::kError;
    outcome.problem = error.what();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  tCurrentRun = nullptr;
  if (outcome.device.empty()) outcome.device = run.request.device;
  if (outcome.test.empty()) outcome.test = run.request.test;
  // The request is the run's own and no longer changes: read without the lock.
  if (runEnded_) runEnded_(run.request, outcome, took.count());
  std::lock_guard guard(lock_);
  run.outcome = outcome;
  run.finished = true;
  run.prompt.reset();
  // The outcome's own state wins; otherwise the verdict's name is used.
  run.state = outcome.state.empty() ? cli::VerdictName(outcome.verdict) : outcome.state;
  // Percent and operation stay as the last update left them unless the reply is a testResult with
  // a valid percent.
  if (finalStatus) {
    run.percent = finalStatus->percent;
    run.operation = finalStatus->operation;
  }
  events_.Publish("result", Json{{"id", run.id}, {"result", cli::OutcomeJson(outcome)}});
  PublishRun(run);
  // ended_ is in the order runs ended, not in id order, so DropOldRuns lets go of the run that
  // ended first.
  ended_.push_back(run.id);
  DropOldRuns();
  // This wakes WaitAll and any prompt waiting in OnPrompt, whose predicates are then checked
  // again.
  changed_.notify_all();
}

RunBoard::Run* RunBoard::OwnerOf(const std::string& device, const std::string& test) {
  for (auto& entry : runs_) {
    Run& run = *entry.second;
    // When the calling thread carries a run, the search ends here: a finished run gives nullptr
    // rather than falling through to the name match.
    if (&run == tCurrentRun) return run.finished ? nullptr : &run;
  }
  // The map iterates ids in ascending order, so the earliest started unfinished run whose device
  // and test match, ignoring case, wins.
  for (auto& entry : runs_) {
    Run& run = *entry.second;
    if (!run.finished && comparenocase(run.request.device, device) == 0 &&
        comparenocase(run.request.test, test) == 0) {
      return &run;
    }
  }
  return nullptr;
}

void RunBoard::OnMessage(const std::string& message) {
  const std::optional<cli::TestStatus> status = cli::ParseTestUpdate(message);
  if (!status) return;
  std::lock_guard guard(lock_);
  Run* run = OwnerOf(status->device, status->test);
  if (run == nullptr) return;
  // An identical update is not published again, so revision counts only real changes.
  if (run->state == status->state && run->percent == status->percent &&
      run->operation == status->operation) {
    return;
  }
  // An empty state keeps the previous one, but percent and operation are replaced even when empty.
  if (!status->state.empty()) run->state = status->state;
  run->percent = status->percent;
  run->operation = status->operation;
  PublishRun(*run);
}

std::string RunBoard::OnPrompt(const std::string& message) {
  const std::optional<cli::PromptRequest> prompt = cli::ParsePrompt(message);
  if (!prompt) return {};
  std::unique_lock guard(lock_);
  Run* run = OwnerOf(prompt->device, prompt->test);
  // A canceled run, or a board that is closing, gets the empty answer at once and never opens a
  // prompt.
  if (run == nullptr || run->promptWithdrawn || closing_) return {};
  run->prompt = prompt;
  run->promptImages = OptionImages(message);
  // Clearing the answer keeps a leftover answer from satisfying the wait for this new prompt.
  run->answer.reset();
  ++run->promptSerial;
  run->state = "waitingForPrompt";
  events_.Publish("prompt",
                  Json{{"id", run->id}, {"event", "opened"}, {"prompt", PromptJson(*run)}});
  PublishRun(*run);
  // The operator takes the time the operator takes; a cancel withdraws the prompt.
  changed_.wait(guard, [run] { return run->answer || run->promptWithdrawn; });
  // A withdrawn prompt with no answer returns "".
  std::string answer = run->answer.value_or("");
  run->prompt.reset();
  run->answer.reset();
  run->state = "running";
  // The "answered" event also goes out for a withdrawn prompt, with the same serial as the
  // "opened" event.
  events_.Publish("prompt",
                  Json{{"id", run->id}, {"event", "answered"}, {"serial", run->promptSerial}});
  PublishRun(*run);
  return answer;
}

BoardAnswer RunBoard::Get(int id) const {
  std::lock_guard guard(lock_);
  const Run* run = Find(id);
  if (run == nullptr) return Problem(404, "no run " + std::to_string(id));
  return {200, {}, RunJson(*run)};
}

Json RunBoard::List() const {
  std::lock_guard guard(lock_);
  Json runs = Json::array();
  for (const auto& entry : runs_) runs.push_back(RunJson(*entry.second));
  return Json{{"runs", std::move(runs)}, {"dropped", dropped_}};
}

BoardAnswer RunBoard::OpenPrompt(int id) const {
  std::lock_guard guard(lock_);
  const Run* run = Find(id);
  if (run == nullptr) return Problem(404, "no run " + std::to_string(id));
  if (!run->prompt) return Problem(404, "run " + std::to_string(id) + " has no open prompt");
  return {200, {}, PromptJson(*run)};
}

bool RunBoard::PromptShows(int id, const std::string& name) const {
  std::lock_guard guard(lock_);
  const Run* run = Find(id);
  // An empty name never matches, although options without a picture hold empty texts.
  if (run == nullptr || !run->prompt || run->answer) return false;
  return !name.empty() && std::find(run->promptImages.begin(), run->promptImages.end(), name) !=
                              run->promptImages.end();
}

BoardAnswer RunBoard::Answer(int id, const std::string& choice) {
  std::lock_guard guard(lock_);
  Run* run = Find(id);
  if (run == nullptr) return Problem(404, "no run " + std::to_string(id));
  // An answer given but not yet taken by OnPrompt counts as no open prompt, so a second answer
  // cannot replace the first.
  if (!run->prompt || run->answer) {
    return Problem(409, "run " + std::to_string(id) + " has no open prompt");
  }
  std::optional<std::string> value = choice;
  // With options the choice must match one; without options the text is passed on as given.
  if (!run->prompt->options.empty()) value = cli::MatchAnswer(*run->prompt, choice);
  if (!value) {
    std::string known;
    for (size_t i = 0; i < run->prompt->options.size(); ++i) {
      if (!known.empty()) known += ", ";
      // The error lists each option as label and caption, for example "1 Yes, 2 No".
      known += ChoiceLabelOf(*run->prompt, i) + " " + run->prompt->options[i].caption;
    }
    return Problem(400, "'" + choice + "' is none of the options: " + known);
  }
  run->answer = std::move(value);
  changed_.notify_all();
  // The serial lets the page tell which prompt this answer belongs to.
  return {200, {}, Json{{"id", id}, {"serial", run->promptSerial}, {"value", *run->answer}}};
}

BoardAnswer RunBoard::Cancel(int id) {
  std::string device;
  std::string test;
  {
    std::lock_guard guard(lock_);
    Run* run = Find(id);
    if (run == nullptr) return Problem(404, "no run " + std::to_string(id));
    if (run->finished) return Problem(409, "run " + std::to_string(id) + " has ended");
    run->canceling = true;
    device = run->request.device;
    test = run->request.test;
    PublishRun(*run);
  }
  // The component only raises a flag that the test reads at its next check: a prompt of the
  // test is withdrawn after it, so that the test sees the cancel once the prompt returns.
  session_.Execute(cli::BuildCancelTestRequest(device, test));
  {
    std::lock_guard guard(lock_);
    // The run may have ended, and been let go, meanwhile.
    if (Run* run = Find(id)) run->promptWithdrawn = true;
    changed_.notify_all();
  }
  // Get takes the lock again; its reply may already show the run ended.
  return Get(id);
}

Json RunBoard::History() const {
  std::lock_guard guard(lock_);
  std::vector<cli::TestOutcome> outcomes;
  // Runs still going have no outcome and are skipped; the status only gets worse as results are
  // added.
  int status = cli::kExitPassed;
  for (const auto& entry : runs_) {
    if (!entry.second->outcome) continue;
    outcomes.push_back(*entry.second->outcome);
    status = cli::WorseStatus(status, cli::ExitStatus(outcomes.back().verdict));
  }
  Json document = cli::RunDocument(outcomes, status);
  document["held"] = outcomes.size();
  document["dropped"] = dropped_;
  return document;
}

size_t RunBoard::Active() const {
  std::lock_guard guard(lock_);
  size_t active = 0;
  for (const auto& entry : runs_) active += entry.second->finished ? 0 : 1;
  return active;
}

void RunBoard::CancelAll() {
  std::vector<int> ids;
  {
    std::lock_guard guard(lock_);
    // closing_ is set first, so from here on Start refuses runs and OnPrompt answers empty.
    closing_ = true;
    for (const auto& entry : runs_) {
      if (!entry.second->finished) ids.push_back(entry.first);
    }
  }
  // Each Cancel takes the lock itself; a run that ended meanwhile gets a 409, which is ignored.
  for (int id : ids) Cancel(id);
}

bool RunBoard::WaitAll(std::chrono::milliseconds bound) {
  std::unique_lock guard(lock_);
  // An empty board counts as all ended; otherwise each run's end wakes the predicate.
  const bool ended = changed_.wait_for(guard, bound, [this] {
    return std::all_of(runs_.begin(), runs_.end(),
                       [](const auto& entry) { return entry.second->finished; });
  });
  // Threads are joined only when all runs have ended; otherwise they stay for later reaping or the
  // destructor.
  if (ended) ReapThreads();
  return ended;
}

void RunBoard::PublishRun(Run& run) {
  // The revision is raised before the JSON is built, so the event carries the new value.
  ++run.revision;
  events_.Publish("run", RunJson(run));
}

Json RunBoard::PromptJson(const Run& run) const {
  if (!run.prompt) return nullptr;
  Json options = Json::array();
  for (size_t i = 0; i < run.prompt->options.size(); ++i) {
    const cli::PromptOption& option = run.prompt->options[i];
    // With fewer pictures than options, as after an unparsable message, the remaining options get
    // no image.
    const std::string image = i < run.promptImages.size() ? run.promptImages[i] : "";
    options.push_back(Json{{"label", ChoiceLabelOf(*run.prompt, i)},
                           {"caption", option.caption},
                           {"hotkey", option.hotkey.empty() ? Json(nullptr) : Json(option.hotkey)},
                           {"image", image.empty() ? Json(nullptr) : Json(image)}});
  }
  return Json{{"id", run.id},
              {"serial", run.promptSerial},
              {"device", run.prompt->device},
              {"test", run.prompt->test},
              {"caption", run.prompt->titleCaption},
              {"text", run.prompt->title},
              {"options", std::move(options)}};
}

Json RunBoard::RunJson(const Run& run) const {
  Json parameters = Json::object();
  // A later parameter with the same name replaces an earlier one in the object.
  for (const auto& [name, value] : run.request.parameters) parameters[name] = value;
  return Json{{"id", run.id},
              {"device", run.request.device},
              {"test", run.request.test},
              {"parameters", std::move(parameters)},
              {"retries", run.request.retries ? Json(*run.request.retries) : Json(nullptr)},
              {"loop", run.request.loop ? Json(*run.request.loop) : Json(nullptr)},
              {"started", run.started},
              {"revision", run.revision},
              {"state", run.state},
              {"percent", run.percent},
              {"operation", run.operation},
              {"canceling", run.canceling},
              {"finished", run.finished},
              {"prompt", PromptJson(run)},
              {"result", run.outcome ? cli::OutcomeJson(*run.outcome) : Json(nullptr)}};
}

}  // namespace lanprobe::web
