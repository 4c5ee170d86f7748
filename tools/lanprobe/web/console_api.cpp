// The console's HTTP answers.
#include "web/console_api.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "web/http_router.h"
#include "web/prompt_images.h"
#include "web/run_order.h"
#include "web/static_files.h"

namespace lanprobe::web {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kJsonType = "application/json";
// An idle event stream sends a comment this often, so that a vanished client is noticed.
constexpr auto kEventPoll = std::chrono::milliseconds(1000);

// Invalid UTF-8 is replaced rather than thrown on, so text from the component cannot turn an
// answer into an exception; each body ends with a newline.
void Reply(HttpResponse& response, int status, const Json& body) {
  response.status = status;
  response.SetContent(body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                      kJsonType);
}

void ReplyError(HttpResponse& response, int status, const std::string& error) {
  Reply(response, status, Json{{"error", error}});
}

// A status of 400 or more sends only the board's error text; a lower one sends its body.
void ReplyBoard(HttpResponse& response, const BoardAnswer& answer) {
  if (answer.status >= 400) {
    ReplyError(response, answer.status, answer.error);
  } else {
    Reply(response, answer.status, answer.body);
  }
}

// Answers -1 unless the whole first captured segment reads as an int: "7x" stops early and an
// overflow sets an error, so the board is given -1 for either.
int RunId(const HttpRequest& request) {
  const std::string& text = request.matches.at(1);
  int id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : -1;
}

// The JSON body of a change; false after answering why there is none. Only JSON is taken,
// which a plain HTML form cannot send.
bool ReadBody(const HttpRequest& request, HttpResponse& response, nlohmann::json& body) {
  // Checked before parsing, so a form's content type is answered 415 whatever its body holds.
  if (!IsJsonContentType(request.Header("Content-Type"))) {
    ReplyError(response, 415, "the body must be JSON (Content-Type: application/json)");
    return false;
  }
  // With exceptions off, bad JSON comes back as a discarded value; it and non-objects such as
  // arrays are both answered 400.
  body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    ReplyError(response, 400, "the body is not a JSON object");
    return false;
  }
  return true;
}

// Words for error answers that carry no text of their own; any status not listed reads "request
// failed".
const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 403:
      return "forbidden";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "the request body is larger than 64 KiB";
    case 414:
      return "the request address is too long";
    case 431:
      return "the request header is too large";
    case 500:
      return "internal error";
    default:
      return "request failed";
  }
}

HttpResponse ErrorResponse(int status, const std::string& error) {
  HttpResponse response;
  ReplyError(response, status, error);
  return response;
}

// An event stream's place in the hub, given back when the stream ends or is never sent.
struct Subscription {
  // Copies are deleted, so each subscriber is given back to the hub exactly once, when the last
  // shared pointer to this goes.
  Subscription(EventHub& hub, std::shared_ptr<EventSubscriber> subscriber)
      : hub(hub), subscriber(std::move(subscriber)) {}
  ~Subscription() { hub.Unsubscribe(subscriber); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  EventHub& hub;
  std::shared_ptr<EventSubscriber> subscriber;
};

void AddPageRoutes(HttpRouter& router, const RequestGuard& guard) {
  // The address printed at start carries the token once; the page keeps it in a cookie that
  // scripts cannot read and other sites cannot send.
  router.Get("/", [&guard](const HttpRequest& request, HttpResponse& response) {
    // The token is checked before any cookie is set, so a wrong one sets nothing; the 303 reloads
    // the page without the token in its address.
    if (request.HasParam("token")) {
      const std::string token = request.Param("token");
      if (!guard.TokenMatches(token)) {
        ReplyError(response, 403, "the access token is not this server's");
        return;
      }
      response.SetHeader("Set-Cookie",
                         guard.CookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      response.Redirect("/", 303);
      return;
    }
    const EmbeddedFile* file = FindEmbeddedFile("/");
    response.SetContent(std::string(reinterpret_cast<const char*>(file->data), file->size),
                        ContentTypeOf("/"));
  });
  // The whole path is looked up; a name no embedded file has is answered 404 as JSON.
  router.Get("/{name}", [](const HttpRequest& request, HttpResponse& response) {
    const EmbeddedFile* file = FindEmbeddedFile(request.path);
    if (file == nullptr) {
      ReplyError(response, 404, "no such file");
      return;
    }
    response.SetContent(std::string(reinterpret_cast<const char*>(file->data), file->size),
                        ContentTypeOf(request.path));
  });
}

void AddStationRoutes(HttpRouter& router, const ConsoleSettings& settings, Station& station,
                      RunBoard& board) {
  router.Get("/api/adapters", [&station](const HttpRequest&, HttpResponse& response) {
    Reply(response, 200, station.Adapters());
  });
  router.Post("/api/adapters/refresh",
              [&station, &board](const HttpRequest&, HttpResponse& response) {
                // A new identification rebuilds the component's adapters under the runs' feet.
                if (board.Active() > 0) {
                  ReplyError(response, 409, "tests are running; refresh once they have ended");
                  return;
                }
                std::string error;
                station.Identify(error);
                Reply(response, 200, station.Adapters());
              });
  router.Get("/api/catalog", [&station](const HttpRequest&, HttpResponse& response) {
    std::string error;
    const std::optional<Json> catalog = station.Catalog(error);
    if (!catalog) {
      // A catalog that cannot be had is answered 502 with the station's error text.
      ReplyError(response, 502, error);
      return;
    }
    Reply(response, 200, *catalog);
  });
  router.Post("/api/send",
              [&station, settings](const HttpRequest& request, HttpResponse& response) {
                if (!settings.allowSend) {
                  ReplyError(response, 403, "sending XML commands is not enabled (--allow-send)");
                  return;
                }
                nlohmann::json body;
                if (!ReadBody(request, response, body)) return;
                const auto xml = body.find("xml");
                // The command must be a non-empty string; the station's reply goes back under
                // "reply".
                if (xml == body.end() || !xml->is_string() || xml->get<std::string>().empty()) {
                  ReplyError(response, 400, "\"xml\" must be the command document as a string");
                  return;
                }
                Reply(response, 200, Json{{"reply", station.Send(xml->get<std::string>())}});
              });
}

void AddRunRoutes(HttpRouter& router, const ConsoleSettings& settings, Station& station,
                  RunBoard& board) {
  router.Get("/api/runs", [&board](const HttpRequest&, HttpResponse& response) {
    Reply(response, 200, board.List());
  });
  router.Post("/api/runs",
              [&station, &board, settings](const HttpRequest& request, HttpResponse& response) {
                nlohmann::json body;
                if (!ReadBody(request, response, body)) return;
                cli::RunRequest order;
                std::string error;
                // The order is read against the station's current devices and the factory setting;
                // its error is answered 400, otherwise the board's answer decides status and body.
                if (!ReadRunOrder(body, station.Devices(), settings.factory, order, error)) {
                  ReplyError(response, 400, error);
                  return;
                }
                ReplyBoard(response, board.Start(std::move(order)));
              });
  router.Get("/api/runs/{id}", [&board](const HttpRequest& request, HttpResponse& response) {
    // A non-numeric id reaches the board as -1.
    ReplyBoard(response, board.Get(RunId(request)));
  });
  router.Post("/api/runs/{id}/cancel",
              [&board](const HttpRequest& request, HttpResponse& response) {
                ReplyBoard(response, board.Cancel(RunId(request)));
              });
  router.Get("/api/runs/{id}/prompt", [&board](const HttpRequest& request, HttpResponse& response) {
    ReplyBoard(response, board.OpenPrompt(RunId(request)));
  });
  router.Post("/api/runs/{id}/prompt",
              [&board](const HttpRequest& request, HttpResponse& response) {
                nlohmann::json body;
                if (!ReadBody(request, response, body)) return;
                const auto answer = body.find("answer");
                if (answer == body.end() || !answer->is_string()) {
                  ReplyError(response, 400,
                             "\"answer\" must be a string: an option's label, hotkey or caption");
                  return;
                }
                ReplyBoard(response, board.Answer(RunId(request), answer->get<std::string>()));
              });
  // A picture of the open prompt, by a name that prompt lists and by nothing else: the
  // component's directory holds more than pictures.
  router.Get("/api/runs/{id}/prompt/images/{name}",
             [&board, settings](const HttpRequest& request, HttpResponse& response) {
               // The second captured segment is the name; the directory is read only when the
               // run's open prompt lists it, so any other name is 404 without a file being
               // touched.
               const std::string& name = request.matches.at(2);
               std::optional<PromptImage> image;
               if (board.PromptShows(RunId(request), name)) {
                 image = ReadPromptImage(settings.imageDirectory, name);
               }
               if (!image) {
                 ReplyError(response, 404, "no such picture in the open prompt");
                 return;
               }
               response.SetContent(std::move(image->data), image->contentType);
             });
  router.Get("/api/history", [&board](const HttpRequest&, HttpResponse& response) {
    Reply(response, 200, board.History());
  });
}

void AddEventRoute(HttpRouter& router, EventHub& events) {
  router.Get("/api/events", [&events](const HttpRequest&, HttpResponse& response) {
    // A null subscriber means the hub took no more listeners.
    std::shared_ptr<EventSubscriber> subscriber = events.Subscribe();
    if (!subscriber) {
      ReplyError(response, 503, "too many pages are listening to events");
      return;
    }
    // The subscription is shared into the stream callback, so it lives as long as that callback
    // and is given back when it goes.
    auto subscription = std::make_shared<Subscription>(events, std::move(subscriber));
    response.SetHeader("Content-Type", "text/event-stream");
    // Asks a proxy in front not to buffer the stream, so events reach the page as they happen.
    response.SetHeader("X-Accel-Buffering", "no");
    response.stream = [subscription](StreamWriter& out) {
      // Tells the browser's EventSource to reconnect 2000 ms after a drop; a failed write means
      // the client is gone and ends the stream.
      if (!out.Write("retry: 2000\n\n")) return;
      std::vector<std::string> pending;
      for (;;) {
        pending.clear();
        // Next waits at most kEventPoll; false ends the stream. An empty batch becomes a comment
        // line, which EventSource ignores.
        if (!subscription->subscriber->Next(pending, kEventPoll)) return;
        if (pending.empty()) pending.push_back(": idle\n\n");
        for (const std::string& event : pending) {
          if (!out.Write(event)) return;
        }
      }
    };
  });
}

void AddMetricsRoute(HttpRouter& router, const ConsoleMetrics& metrics) {
  // Registered first by ConsoleService; answers the metrics text as is.
  router.Get(kMetricsPath, [&metrics](const HttpRequest&, HttpResponse& response) {
    response.SetContent(metrics.Text(), kMetricsContentType);
  });
}

}  // namespace

// " Application/JSON ; charset=utf-8" is cut at ';', trimmed to "Application/JSON", lowered and
// matches; an empty or blank header answers false.
bool IsJsonContentType(const std::string& contentType) {
  std::string media = contentType.substr(0, contentType.find(';'));
  const size_t first = media.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  media = media.substr(first, media.find_last_not_of(" \t") - first + 1);
  std::transform(media.begin(), media.end(), media.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return media == kJsonType;
}

HttpService ConsoleService(const ConsoleSettings& settings, const RequestGuard& guard,
                           Station& station, RunBoard& board, EventHub& events,
                           const ConsoleMetrics& metrics) {
  // Shared so the handle callback owns the router after this returns.
  auto router = std::make_shared<HttpRouter>();
  // Before the page's files, whose "/{name}" would take it.
  AddMetricsRoute(*router, metrics);
  AddPageRoutes(*router, guard);
  AddStationRoutes(*router, settings, station, board);
  AddRunRoutes(*router, settings, station, board);
  AddHistoryRoutes(*router, settings.history);
  AddEventRoute(*router, events);

  HttpService service;
  // Service-wide headers: no type sniffing, no framing, no referrer, no caching, and a policy that
  // loads only this origin plus data: images.
  service.headers = {{"X-Content-Type-Options", "nosniff"},
                     {"X-Frame-Options", "DENY"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Cache-Control", "no-store"},
                     {"Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}};
  // A refusal from the guard becomes a JSON error carrying any headers it names; nullopt means no
  // refusal.
  service.screen = [&guard](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (std::optional<Refusal> refusal = guard.Check(request)) {
      HttpResponse response = ErrorResponse(refusal->status, refusal->error);
      for (const auto& [name, value] : refusal->headers) response.SetHeader(name, value);
      return response;
    }
    return std::nullopt;
  };
  service.handle = [router](HttpRequest& request) {
    HttpResponse response;
    try {
      // A request no route takes gets 404 with an empty body, which the step below fills.
      if (!router->Route(request, response)) response.status = 404;
    } catch (const std::exception& caught) {
      return ErrorResponse(500, std::string("internal error: ") + caught.what());
    } catch (...) {
      return ErrorResponse(500, "internal error");
    }
    // Error statuses left without a body or a stream get StatusText's words, so a 404 from no
    // route becomes {"error": "not found"}.
    if (response.status >= 400 && response.body.empty() && !response.stream) {
      ReplyError(response, response.status, StatusText(response.status));
    }
    return response;
  };
  // Builds the answer for a status decided outside the router, with only StatusText's words.
  service.refuse = [](int status) { return ErrorResponse(status, StatusText(status)); };
  return service;
}

}  // namespace lanprobe::web
