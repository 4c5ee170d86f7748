// The console's HTTP routes.
#include "web/console_api.h"

#include <charconv>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "web/prompt_images.h"
#include "web/run_order.h"
#include "web/static_files.h"

namespace lanprobe::web {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kJsonType = "application/json";
// An idle event stream sends a comment this often, so that a vanished client is noticed.
constexpr auto kEventPoll = std::chrono::milliseconds(1000);

void Reply(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                       kJsonType);
}

void ReplyError(httplib::Response& response, int status, const std::string& error) {
  Reply(response, status, Json{{"error", error}});
}

void ReplyBoard(httplib::Response& response, const BoardAnswer& answer) {
  if (answer.status >= 400) {
    ReplyError(response, answer.status, answer.error);
  } else {
    Reply(response, answer.status, answer.body);
  }
}

int RunId(const httplib::Request& request) {
  const std::string text = request.matches[1];
  int id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : -1;
}

// The JSON body of a change; false after answering why there is none. Only JSON is taken,
// which a plain HTML form cannot send.
bool ReadBody(const httplib::Request& request, httplib::Response& response, nlohmann::json& body) {
  const std::string type = request.get_header_value("Content-Type");
  if (type.rfind(kJsonType, 0) != 0) {
    ReplyError(response, 415, "the body must be JSON (Content-Type: application/json)");
    return false;
  }
  body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    ReplyError(response, 400, "the body is not a JSON object");
    return false;
  }
  return true;
}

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
    default:
      return "request failed";
  }
}

}  // namespace

void RegisterConsole(httplib::Server& server, const ConsoleSettings& settings,
                     const RequestGuard& guard, Station& station, RunBoard& board,
                     EventHub& events) {
  server.set_payload_max_length(kMaxRequestBody);
  server.set_default_headers(
      {{"X-Content-Type-Options", "nosniff"},
       {"X-Frame-Options", "DENY"},
       {"Referrer-Policy", "no-referrer"},
       {"Cache-Control", "no-store"},
       {"Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});
  server.set_pre_routing_handler(
      [&guard](const httplib::Request& request, httplib::Response& response) {
        if (std::optional<Refusal> refusal = guard.Check(request)) {
          ReplyError(response, refusal->status, refusal->error);
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        ReplyError(response, response.status, StatusText(response.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string what = "internal error";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& caught) {
          what.append(": ").append(caught.what());
        } catch (...) {
        }
        ReplyError(response, 500, what);
      });

  // The page. The address printed at start carries the token once; the page keeps it in a
  // cookie that scripts cannot read and other sites cannot send.
  server.Get("/", [&guard](const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("token")) {
      if (!guard.TokenMatches(request.get_param_value("token"))) {
        ReplyError(response, 403, "the access token is not this server's");
        return;
      }
      response.set_header("Set-Cookie", guard.CookieName() + "=" +
                                            request.get_param_value("token") +
                                            "; Path=/; HttpOnly; SameSite=Strict");
      response.set_redirect("/", 303);
      return;
    }
    const EmbeddedFile* file = FindEmbeddedFile("/");
    response.set_content(reinterpret_cast<const char*>(file->data), file->size, ContentTypeOf("/"));
  });
  server.Get(R"(/[A-Za-z0-9_-]+\.(html|css|js|svg))",
             [](const httplib::Request& request, httplib::Response& response) {
               const EmbeddedFile* file = FindEmbeddedFile(request.path);
               if (file == nullptr) {
                 ReplyError(response, 404, "no such file");
                 return;
               }
               response.set_content(reinterpret_cast<const char*>(file->data), file->size,
                                    ContentTypeOf(request.path));
             });

  server.Get("/api/adapters",
             [&station, &board](const httplib::Request& request, httplib::Response& response) {
               if (request.get_param_value("refresh") == "1") {
                 // A new identification rebuilds the component's adapters under the runs' feet.
                 if (board.Active() > 0) {
                   ReplyError(response, 409, "tests are running; refresh once they have ended");
                   return;
                 }
                 std::string error;
                 station.Identify(error);
               }
               Reply(response, 200, station.Adapters());
             });
  server.Get("/api/catalog", [&station](const httplib::Request&, httplib::Response& response) {
    std::string error;
    const std::optional<Json> catalog = station.Catalog(error);
    if (!catalog) {
      ReplyError(response, 502, error);
      return;
    }
    Reply(response, 200, *catalog);
  });

  server.Get("/api/runs", [&board](const httplib::Request&, httplib::Response& response) {
    Reply(response, 200, board.List());
  });
  server.Post("/api/runs", [&station, &board, settings](const httplib::Request& request,
                                                        httplib::Response& response) {
    nlohmann::json body;
    if (!ReadBody(request, response, body)) return;
    cli::RunRequest order;
    std::string error;
    if (!ReadRunOrder(body, station.Devices(), settings.factory, order, error)) {
      ReplyError(response, 400, error);
      return;
    }
    ReplyBoard(response, board.Start(std::move(order)));
  });
  server.Get(R"(/api/runs/(\d{1,9}))",
             [&board](const httplib::Request& request, httplib::Response& response) {
               ReplyBoard(response, board.Get(RunId(request)));
             });
  server.Post(R"(/api/runs/(\d{1,9})/cancel)",
              [&board](const httplib::Request& request, httplib::Response& response) {
                ReplyBoard(response, board.Cancel(RunId(request)));
              });
  server.Get(R"(/api/runs/(\d{1,9})/prompt)",
             [&board](const httplib::Request& request, httplib::Response& response) {
               ReplyBoard(response, board.OpenPrompt(RunId(request)));
             });
  server.Post(R"(/api/runs/(\d{1,9})/prompt)",
              [&board](const httplib::Request& request, httplib::Response& response) {
                nlohmann::json body;
                if (!ReadBody(request, response, body)) return;
                const auto answer = body.find("answer");
                if (answer == body.end() || !answer->is_string()) {
                  ReplyError(response, 400,
                             "\"answer\" must be a string: an option's label, "
                             "hotkey or caption");
                  return;
                }
                ReplyBoard(response, board.Answer(RunId(request), answer->get<std::string>()));
              });
  // A picture of the open prompt, by a name that prompt lists and by nothing else: the
  // component's directory holds more than pictures.
  server.Get(R"(/api/runs/(\d{1,9})/prompt/images/([^/]{1,255}))",
             [&board, settings](const httplib::Request& request, httplib::Response& response) {
               const std::string name = request.matches[2];
               std::optional<PromptImage> image;
               if (board.PromptShows(RunId(request), name)) {
                 image = ReadPromptImage(settings.imageDirectory, name);
               }
               if (!image) {
                 ReplyError(response, 404, "no such picture in the open prompt");
                 return;
               }
               response.set_content(image->data, image->contentType);
             });
  server.Get("/api/history", [&board](const httplib::Request&, httplib::Response& response) {
    Reply(response, 200, board.History());
  });

  server.Get("/api/events", [&events](const httplib::Request&, httplib::Response& response) {
    std::shared_ptr<EventSubscriber> subscriber = events.Subscribe();
    if (!subscriber) {
      ReplyError(response, 503, "too many pages are listening to events");
      return;
    }
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        "text/event-stream",
        [subscriber, first = true](size_t, httplib::DataSink& sink) mutable {
          std::vector<std::string> pending;
          if (first) {
            first = false;
            pending.push_back("retry: 2000\n\n");
          } else if (!subscriber->Next(pending, kEventPoll)) {
            sink.done();
            return true;
          }
          if (pending.empty()) pending.push_back(": idle\n\n");
          for (const std::string& event : pending) {
            if (!sink.write(event.data(), event.size())) return false;
          }
          return true;
        },
        [&events, subscriber](bool) { events.Unsubscribe(subscriber); });
  });

  server.Post("/api/send",
              [&station, settings](const httplib::Request& request, httplib::Response& response) {
                if (!settings.allowSend) {
                  ReplyError(response, 403, "sending XML commands is not enabled (--allow-send)");
                  return;
                }
                nlohmann::json body;
                if (!ReadBody(request, response, body)) return;
                const auto xml = body.find("xml");
                if (xml == body.end() || !xml->is_string() || xml->get<std::string>().empty()) {
                  ReplyError(response, 400, "\"xml\" must be the command document as a string");
                  return;
                }
                Reply(response, 200, Json{{"reply", station.Send(xml->get<std::string>())}});
              });
}

}  // namespace lanprobe::web
