// Printing a reply as returned or as JSON.
#include "reply_output.h"

#include <cstdio>

#include <CLI/CLI.hpp>

#include "command_context.h"
#include "failure_report.h"
#include "json_rendering.h"

namespace lanprobe::cli {

// A bare --json takes the value "schema"; IsMember rejects any value other than schema or raw, and
// excludes() keeps --xml and --json from being given together.
void ReplyFormatFlags::Define(CLI::App& command) {
  auto* xmlFlag = command.add_flag("--xml", xml, "print the reply exactly as returned");
  // "--json=raw", not "--json raw": a flag takes its value only after "=".
  auto* jsonFlag = command
                       .add_flag("--json{schema}", json,
                                 "print JSON in lanprobe's schema (docs/lanprobe-output.schema."
                                 "json); --json=raw prints the XML tree as JSON")
                       ->check(CLI::IsMember({"schema", "raw"}));
  xmlFlag->excludes(jsonFlag);
}

// FailureReport learns a document was printed before its bytes go out.
void PrintDocument(const std::string& text) {
  FailureReport::Instance().DocumentPrinted();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Every format except the two JSON ones, kReadable included, writes the reply unchanged.
bool PrintReply(const std::string& reply, ReplyFormat format) {
  if (format != ReplyFormat::kJson && format != ReplyFormat::kRawJson) {
    PrintDocument(reply);
    return true;
  }
  try {
    PrintDocument(ReplyToJson(reply));
    return true;
  } catch (const std::exception& error) {
    // Nothing reaches stdout in this case; the whole reply follows the parse error on stderr.
    ReportProblem(std::string("the reply is not XML (") + error.what() + "): " + reply);
    return false;
  }
}

}  // namespace lanprobe::cli
