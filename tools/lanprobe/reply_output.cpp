// Printing a reply as returned or as JSON.
#include "reply_output.h"

#include <cstdio>

#include "command_context.h"
#include "json_rendering.h"

namespace lanprobe::cli {

bool PrintReply(const std::string& reply, ReplyFormat format) {
  if (format != ReplyFormat::kJson) {
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return true;
  }
  try {
    const std::string json = ReplyToJson(reply);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return true;
  } catch (const std::exception& error) {
    ReportProblem(std::string("the reply is not XML (") + error.what() + "): " + reply);
    return false;
  }
}

}  // namespace lanprobe::cli
