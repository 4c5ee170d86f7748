// `lanprobe send XML`: one raw command document, its reply printed.
#include "send_command.h"

#include "command_context.h"
#include "interrupt_handler.h"
#include "run_request.h"
#include "test_result.h"
#include "xml_reply.h"

namespace lanprobe::cli {

CLI::App* SendCommand::Define(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("send", "Send one command document and print the reply as returned.");
  command->add_option("XML", request_, "the command document, e.g. '<getDiagVersion/>'")
      ->required();
  command->add_flag("--json", format_.json, "print the reply as JSON");
  command->footer(
      "Exit status: 0, or 2 when the reply is an error document or not XML.\n"
      "Ctrl-C during a runTest document sends its cancelTest; otherwise it quits.");
  return command;
}

int SendCommand::Run(CommandContext& context) {
  ComponentSession* session = context.Session();
  if (session == nullptr) return kExitError;
  // A raw runTest can be canceled like `lanprobe run` when its document names the test.
  std::optional<ScopedCancelAction> cancel;
  std::string problem;
  if (const auto request = ParseReply(request_, problem);
      request && request->NameIs("runTest") == 0) {
    const std::string cancelRequest =
        BuildCancelTestRequest(request->GetAttribute("device"), request->GetAttribute("test"));
    cancel.emplace([session, cancelRequest] { session->Execute(cancelRequest); });
  }
  const std::string reply = session->Execute(request_);
  cancel.reset();
  if (!PrintReply(reply, format_.format())) return kExitError;
  if (Trim(reply).empty()) return kExitPassed;
  const std::optional<XmlObject> root = ParseReply(reply, problem);
  // NameIs answers like strcmp, ignoring case: != 0 is "not an <error>".
  return root && root->NameIs("error") != 0 ? kExitPassed : kExitError;
}

}  // namespace lanprobe::cli
