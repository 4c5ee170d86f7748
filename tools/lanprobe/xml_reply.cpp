// Reading the component's reply documents.
#include "xml_reply.h"

namespace lanprobe::cli {

std::optional<XmlObject> ParseReply(const std::string& reply, std::string& problem) {
  // A reply that is empty or only white space is reported before the parser sees it.
  if (Trim(reply).empty()) {
    problem = "the component answered nothing";
    return std::nullopt;
  }
  try {
    // Anything the XML parser throws becomes the problem text instead.
    return XmlObject(reply);
  } catch (const std::exception& error) {
    problem = std::string("the component's reply is not XML: ") + error.what();
    return std::nullopt;
  }
}

ErrorReport ReadError(const XmlObject& error) {
  ErrorReport report;
  report.caption = error.GetAttribute("caption");
  report.text = Trim(error.value);
  report.code = error.GetAttribute("errorCode");
  // Only the first repairAction child is used; without one, repairAction stays empty.
  for (const XmlObject* repair : error.FindChildren("repairAction")) {
    report.repairAction = Trim(repair->value);
    break;
  }
  return report;
}

std::string SummarizeError(const ErrorReport& error) {
  // Example: caption "Link", text "down", code "42" gives "Link: down [42]"; an empty caption
  // gives "error".
  std::string line = error.caption.empty() ? "error" : error.caption;
  if (!error.text.empty()) line += ": " + error.text;
  if (!error.code.empty()) line += " [" + error.code + "]";
  return line;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  // Text that is only blanks yields an empty string. Otherwise, with "  ab \n", first is 2 and the
  // last non-blank is 3, so two characters are kept: "ab".
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace lanprobe::cli
