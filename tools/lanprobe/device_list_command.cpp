// `lanprobe catalog` and `lanprobe id`: the template device or the adapters, as a table.
#include "device_list_command.h"

#include <unistd.h>

#include <cstdio>

#include "check_result.h"
#include "command_context.h"
#include "json_output.h"
#include "terminal.h"
#include "xml_reply.h"

namespace lanprobe::cli {

DeviceListCommand::DeviceListCommand(std::string name, std::string request, std::string description,
                                     DeviceTableKind kind)
    : name_(std::move(name)),
      request_(std::move(request)),
      description_(std::move(description)),
      kind_(kind) {}

CLI::App* DeviceListCommand::Define(CLI::App& app) {
  CLI::App* command = app.add_subcommand(name_, description_);
  format_.Define(*command);
  return command;
}

int DeviceListCommand::Run(CommandContext& context) {
  ComponentSession* session = context.Session();
  // Without a session, the command ends with kExitError and prints nothing here.
  if (session == nullptr) return kExitError;
  const std::string reply = session->Execute(request_);
  std::string problem;
  // The reply is parsed once, and each output format below reuses root, problem and refused.
  const std::optional<XmlObject> root = ParseReply(reply, problem);
  // NameIs answers like strcmp, ignoring case: == 0 is "is an <error>".
  const bool refused = root && root->NameIs("error") == 0;
  // Under JSON, an <error> reply is still printed as a devices document; the error summary then
  // goes to stderr and the exit status is kExitError.
  if (format_.format() == ReplyFormat::kJson) {
    if (!root) {
      ReportProblem(problem);
      return kExitError;
    }
    PrintDocument(DumpJson(DevicesDocument(name_, *root)));
    if (refused) ReportProblem(SummarizeError(ReadError(*root)));
    return refused ? kExitError : kExitPassed;
  }
  // Other non-readable formats print the reply through PrintReply. Success needs PrintReply to
  // succeed and the reply to parse as something other than an <error>.
  if (format_.format() != ReplyFormat::kReadable) {
    if (!PrintReply(reply, format_.format())) return kExitError;
    return root && !refused ? kExitPassed : kExitError;
  }
  if (!root) {
    ReportProblem(problem);
    return kExitError;
  }
  if (refused) {
    ReportProblem(SummarizeError(ReadError(*root)));
    return kExitError;
  }
  const std::vector<DeviceRow> devices = ReadDevices(*root);
  // An empty list is not a failure: the run passes with a plain notice.
  if (devices.empty()) {
    std::puts("No network adapters found.");
    return kExitPassed;
  }
  // Width 0 when stdout is not a terminal leaves the tests column unwrapped, so piped output keeps
  // one row per line.
  const size_t width = IsTerminal(STDOUT_FILENO) ? TerminalColumns(STDOUT_FILENO) : 0;
  std::fputs(RenderDeviceTable(devices, width, kind_).c_str(), stdout);
  return kExitPassed;
}

}  // namespace lanprobe::cli
