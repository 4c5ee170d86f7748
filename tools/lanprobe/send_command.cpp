// `lanprobe send XML|-|--file FILE`: one raw command document, its reply printed.
#include "send_command.h"

#include <unistd.h>

#include "bounded_read.h"
#include "check_result.h"
#include "command_context.h"
#include "interrupt_handler.h"
#include "run_request.h"
#include "xml_reply.h"

namespace lanprobe::cli {
namespace {

constexpr const char* kStandardInput = "-";

bool CarriesError(const XmlObject& element) {
  // NameIs answers like strcmp, ignoring case: == 0 is "is an <error>".
  if (element.NameIs("error") == 0) return true;
  for (const XmlObject& child : element.Children()) {
    if (CarriesError(child)) return true;
  }
  return false;
}

}  // namespace

CLI::App* SendCommand::Define(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("send", "Send one command document and print the reply as returned.");
  auto* xml = command->add_option(
      "XML", argument_, "the command document, e.g. '<getDiagVersion/>'; - reads standard input");
  auto* file =
      command->add_option("-f,--file", file_,
                          "read the command document from FILE (a regular file of at most " +
                              SizeText(kMaxCommandBytes) + ")");
  xml->excludes(file);
  command->add_flag("--no-id", noId_,
                    "do not identify the adapters first (by default <id/> goes first, as a "
                    "host's first command, so that commands naming a device find it)");
  command->add_flag("--json", format_.json, "print the reply as JSON");
  command->footer(
      "Exit status: 0, or 2 when the reply carries an error element or is not XML.\n"
      "Ctrl-C during a runTest document sends its cancelTest; otherwise it quits.");
  return command;
}

bool SendCommand::ReadRequest(std::string& request) const {
  const std::string& source = file_.empty() ? argument_ : file_;
  if (source.empty()) {
    ReportProblem("send needs a command document: XML, - (standard input) or --file FILE");
    return false;
  }
  if (file_.empty() && argument_ != kStandardInput) {
    request = argument_;
    return true;
  }
  std::string error;
  if (source == kStandardInput) {
    if (!ReadBoundedStream(STDIN_FILENO, kMaxCommandBytes, request, error)) {
      ReportProblem("cannot read the command document from standard input: " + error);
      return false;
    }
    return true;
  }
  RegularFile file;
  switch (ReadRegularFile(source, kMaxCommandBytes, file, error)) {
    case ReadOutcome::kRead:
      request = std::move(file.text);
      return true;
    case ReadOutcome::kMissing:
      ReportProblem("cannot read " + source + ": no such file");
      return false;
    case ReadOutcome::kRefused:
      // A pipe or a process substitution goes through standard input instead.
      ReportProblem("cannot read " + source + ": " + error +
                    (error.find("a FIFO") != std::string::npos
                         ? " (pipe it into `lanprobe send -` instead)"
                         : ""));
      return false;
  }
  return false;
}

int SendCommand::Run(CommandContext& context) {
  std::string request;
  if (!ReadRequest(request)) return kExitError;
  ComponentSession* session = context.Session();
  if (session == nullptr) return kExitError;
  std::string problem;
  const std::optional<XmlObject> parsed = ParseReply(request, problem);
  // The component knows devices only after an identification; its reply is not the
  // answer asked for, so it is not shown. A document that is itself <id/> needs none.
  if (!noId_ && !(parsed && parsed->NameIs("id") == 0)) session->Execute("<id/>");
  // A raw runTest can be canceled like `lanprobe run` when its document names the test.
  std::optional<ScopedCancelAction> cancel;
  if (parsed && parsed->NameIs("runTest") == 0) {
    const std::string cancelRequest =
        BuildCancelTestRequest(parsed->GetAttribute("device"), parsed->GetAttribute("test"));
    cancel.emplace([session, cancelRequest] { session->Execute(cancelRequest); });
  }
  const std::string reply = session->Execute(request);
  cancel.reset();
  if (!PrintReply(reply, format_.format())) return kExitError;
  if (Trim(reply).empty()) return kExitPassed;
  const std::optional<XmlObject> root = ParseReply(reply, problem);
  return root && !CarriesError(*root) ? kExitPassed : kExitError;
}

}  // namespace lanprobe::cli
