// `lanprobe serve`: the station's web console.
#include "web/serve_command.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "check_result.h"
#include "command_context.h"
#include "common/system_identity.h"
#include "history/background_sender.h"
#include "history/history_recorder.h"
#include "history/run_record.h"
#include "interrupt_handler.h"
#include "web/access_token.h"
#include "web/console_api.h"
#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/listen_address.h"
#include "web/metrics.h"
#include "web/request_guard.h"
#include "web/run_board.h"
#include "web/shutdown_signals.h"
#include "web/station.h"

namespace lanprobe::web {
namespace {

constexpr size_t kMaxActiveRuns = 16;
constexpr size_t kEventQueueLimit = 512;
constexpr size_t kMaxEventClients = 8;
// Each event stream holds a worker; the rest serve requests.
constexpr size_t kWorkers = kMaxEventClients + 8;
// How long the runs get to end after a Ctrl-C before the process ends anyway.
constexpr int kShutdownSeconds = 10;
// The history's sender tries again this often while records wait, each time for at most
// kHistorySendBudget.
constexpr auto kHistorySendPeriod = std::chrono::seconds(60);
constexpr auto kHistorySendBudget = std::chrono::seconds(30);

std::string MachineName() {
  char name[256] = {};
  return ::gethostname(name, sizeof(name) - 1) == 0 ? std::string(name) : "localhost";
}

// Cancels every run and waits for them; false when some still run after the wait. A cancel
// that reaches the component before its test has started is lost, so it goes again each second.
bool EndRuns(RunBoard& board) {
  for (int second = 0; second < kShutdownSeconds; ++second) {
    board.CancelAll();
    if (board.WaitAll(std::chrono::seconds(1))) return true;
  }
  return false;
}

}  // namespace

CLI::App* ServeCommand::Define(CLI::App& app) {
  CLI::App* command = app.add_subcommand(cli::kServeName, cli::kServeDescription);
  command
      ->add_option("--listen", listen_,
                   "ADDRESS:PORT to listen on (port 0: any free one); other than loopback, "
                   "reads need the access token too")
      ->capture_default_str();
  command->add_option("--token-file", tokenFile_,
                      "read the access token from this file (not readable by everyone) instead "
                      "of generating one");
  command->add_flag("--allow-send", allowSend_,
                    "let POST /api/send pass raw XML commands to the component");
  command->footer(
      "Prints the console's address with the access token at start; open it in a browser.\n"
      "API clients send \"Authorization: Bearer TOKEN\" (docs/console-api.md). Ctrl-C cancels\n"
      "the running tests, waits for them and exits 0; a second Ctrl-C quits at once.");
  return command;
}

int ServeCommand::Run(cli::CommandContext& context) {
  ListenAddress address;
  std::string error;
  if (!ParseListenAddress(listen_, address, error)) {
    cli::ReportProblem(error);
    return cli::kExitError;
  }
  std::string token;
  if (!tokenFile_.empty()) {
    if (!ReadTokenFile(tokenFile_, token, error)) {
      cli::ReportProblem(error);
      return cli::kExitError;
    }
  } else {
    token = GenerateToken();
    if (token.empty()) {
      cli::ReportProblem("cannot draw random bytes for the access token");
      return cli::kExitError;
    }
  }
  cli::ComponentSession* session = context.Session();
  if (session == nullptr) return cli::kExitError;

  HttpLimits limits;
  limits.bodyBytes = kMaxRequestBody;
  limits.workers = kWorkers;
  HttpServer server(limits);
  // A port in use is refused, so that two consoles never share one.
  if (!server.Listen(address.host, address.port, error)) {
    cli::ReportProblem(error);
    return cli::kExitError;
  }
  const int port = server.Port();

  Station station(*session);
  if (!station.Identify(error)) cli::ReportProblem(error);
  EventHub events(kEventQueueLimit, kMaxEventClients);
  // The catalog names the tests that count under their own label; without it every run
  // counts as "other".
  std::string catalogError;
  const std::optional<nlohmann::ordered_json> catalog = station.Catalog(catalogError);
  ConsoleMetrics metrics(catalog ? CatalogTestNames(*catalog) : std::vector<std::string>());
  metrics.AddGauge("lanprobe_adapters",
                   "Adapters of the last identification by link state (\"unknown\": the "
                   "component reported none).",
                   [&station] { return AdaptersByLink(station.Devices()); });
  // Every finished run goes to the history's queue; a thread of its own sends it.
  std::unique_ptr<cli::HistoryRecorder> history =
      cli::HistoryRecorder::FromOptions(context.options().history);
  std::unique_ptr<cli::BackgroundSender> historySender;
  if (history) {
    historySender = std::make_unique<cli::BackgroundSender>(
        *history, std::chrono::duration_cast<std::chrono::milliseconds>(kHistorySendPeriod),
        std::chrono::duration_cast<std::chrono::milliseconds>(kHistorySendBudget));
  }
  metrics.AddGauge(
      "lanprobe_history_queue_records",
      "History records waiting in the local queue to be sent to the database.", [&history] {
        const double waiting = history ? static_cast<double>(history->queue().Count()) : 0.0;
        return std::vector<GaugeSample>{{{}, waiting}};
      });
  const auto recordRun = [&history, &historySender, &station](const cli::RunRequest& request,
                                                              const cli::TestOutcome& outcome,
                                                              double seconds) {
    if (!history) return;
    const auto took = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    const cli::FinishedRun run{request, outcome,
                               cli::AdapterFactsOf(station.Adapters(), request.device),
                               std::chrono::system_clock::now() - took, took};
    history->Record(cli::MakeRunRecord(run));
    historySender->Wake();
  };
  {
    RunBoard board(*session, events, kMaxActiveRuns,
                   [&metrics, &recordRun](const cli::RunRequest& request,
                                          const cli::TestOutcome& outcome, double seconds) {
                     metrics.RecordRun(request.test, outcome.verdict, seconds);
                     recordRun(request, outcome, seconds);
                   });
    RequestGuard guard(address, port, token);
    // The component reads its data files, its prompts' pictures among them, from the
    // working directory (-C DIR).
    std::error_code noDirectory;
    const std::string imageDirectory = std::filesystem::current_path(noDirectory).string();
    HistoryApiSettings historyApi;
    if (history) {
      historyApi = {history->config().conninfo, ThisSystemIdentity().value, &history->queue()};
    }
    HttpService service =
        ConsoleService({allowSend_, context.options().factory, imageDirectory, historyApi}, guard,
                       station, board, events, metrics);

    // The CLI's Ctrl-C handling cancels one test and quits on SIGTERM; the console's own
    // stops the server and cancels every run instead.
    cli::InterruptHandler::Instance().Stop();
    // The runs end first, so that the pages still see them canceled; then the streams end,
    // which lets the server's workers go.
    std::atomic<bool> signaled{false};
    ShutdownSignals signals([&server, &events, &board, &signaled] {
      signaled = true;
      EndRuns(board);
      events.Close();
      server.Stop();
    });
    if (!signals.ok()) {
      cli::ReportProblem("cannot watch for Ctrl-C");
      return cli::kExitError;
    }

    const std::string shown = address.wildcard ? MachineName() : address.host;
    std::string url = "http://" + HostAndPort(shown, address.ipv6 && !address.wildcard, port) + "/";
    if (tokenFile_.empty()) url.append("?token=").append(token);
    std::printf("lanprobe: console at %s\n", url.c_str());
    if (!tokenFile_.empty()) {
      std::printf("lanprobe: the access token is the one in %s (open %s?token=TOKEN)\n",
                  tokenFile_.c_str(), url.c_str());
    }
    std::fflush(stdout);

    server.Run(std::move(service));
    events.Close();
    // After a signal the runs have had their wait already.
    if (signaled ? !board.WaitAll(std::chrono::seconds(0)) : !EndRuns(board)) {
      // A test that never reaches its next check: the process ends without waiting further.
      std::fputs("lanprobe: a test did not end after its cancel; quitting without it\n", stderr);
      std::fflush(stdout);
      std::fflush(stderr);
      ::_exit(cli::kExitIncomplete);
    }
  }
  return cli::kExitPassed;
}

}  // namespace lanprobe::web
