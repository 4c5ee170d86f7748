// Printing a reply as the operator asked: as returned (--xml), as JSON (--json), or as
// the generic JSON tree of the XML (--json=raw).
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace lanprobe::cli {

/// kJson: the documented lanprobe schema; kRawJson: the XML tree as JSON.
enum class ReplyFormat { kReadable, kXml, kJson, kRawJson };

/// The mutually exclusive --xml and --json[=raw] flags of a command.
struct ReplyFormatFlags {
  bool xml = false;
  std::string json;  ///< empty when not given; "schema" or "raw"
  ReplyFormat format() const {
    if (xml) return ReplyFormat::kXml;
    if (json == "raw") return ReplyFormat::kRawJson;
    return json.empty() ? ReplyFormat::kReadable : ReplyFormat::kJson;
  }
  /// Adds both flags to `command`.
  void Define(CLI::App& command);
};

/// Writes a command's document (its output) to stdout.
void PrintDocument(const std::string& text);

/// Writes the reply to stdout exactly as returned (kXml) or as the JSON tree of the XML
/// (kJson and kRawJson alike). False, with the reason on stderr, when JSON was asked for
/// and the reply is not XML.
bool PrintReply(const std::string& reply, ReplyFormat format);

}  // namespace lanprobe::cli
