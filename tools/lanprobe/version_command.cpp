// `lanprobe version` and `--version`: the CLI's version and the component's.
#include "version_command.h"

#include <cstdio>

#include "check_result.h"
#include "command_context.h"
#include "xml_reply.h"

namespace lanprobe::cli {

CLI::App* VersionCommand::Define(CLI::App& app) {
  return app.add_subcommand("version", "Print lanprobe's version and the component's.");
}

int VersionCommand::Run(CommandContext& context) {
  return PrintVersions(context);
}

int PrintVersions(CommandContext& context) {
  // Printed and flushed before any session is opened, so lanprobe's own version shows even when no
  // session is obtained.
  std::printf("lanprobe %s\n", LANPROBE_CLI_VERSION);
  std::fflush(stdout);
  ComponentSession* session = context.Session();
  if (session == nullptr) return kExitError;
  const std::string reply = session->Execute("<getDiagVersion/>");
  std::string problem;
  const std::optional<XmlObject> root = ParseReply(reply, problem);
  // NameIs answers zero for a match, so a reply that is not XML or whose root is not diagVersion
  // is reported with the whole reply text.
  if (!root || root->NameIs("diagVersion") != 0) {
    ReportProblem("unexpected version reply: " + reply);
    return kExitError;
  }
  // The component's version is the root's text, trimmed of surrounding whitespace.
  std::printf("component %s\n", Trim(root->value).c_str());
  return kExitPassed;
}

}  // namespace lanprobe::cli
