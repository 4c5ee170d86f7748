// Printing a reply as the operator asked: as returned (--xml), as JSON (--json).
#pragma once

#include <string>

namespace lanprobe::cli {

enum class ReplyFormat { kReadable, kXml, kJson };

/// Adds the mutually exclusive --xml and --json flags to a command.
struct ReplyFormatFlags {
  bool xml = false;
  bool json = false;
  ReplyFormat format() const {
    return xml ? ReplyFormat::kXml : json ? ReplyFormat::kJson : ReplyFormat::kReadable;
  }
};

/// Writes the reply to stdout exactly as returned (kXml) or as JSON (kJson). False, with
/// the reason on stderr, when JSON was asked for and the reply is not XML.
bool PrintReply(const std::string& reply, ReplyFormat format);

}  // namespace lanprobe::cli
