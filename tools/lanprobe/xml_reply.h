// Reading the component's reply documents: parsing, and the error element that
// both failed tests and refused commands carry.
#pragma once

#include <optional>
#include <string>

#include "common/xml_object.h"

namespace lanprobe::cli {

/// The reply as a tree; nullopt with `problem` set when it is empty or malformed.
std::optional<XmlObject> ParseReply(const std::string& reply, std::string& problem);

/// What an `error` element tells the operator.
struct ErrorReport {
  std::string caption;
  std::string text;
  std::string code;
  std::string repairAction;
};

ErrorReport ReadError(const XmlObject& error);
/// One line: caption, then ": " and the text, then the code in brackets.
std::string SummarizeError(const ErrorReport& error);
/// Surrounding white space removed.
std::string Trim(const std::string& text);

}  // namespace lanprobe::cli
