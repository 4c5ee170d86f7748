// The exports every stand-in component shares: results kept until the host frees them, the
// host's callback, and the trivial entry points. A stand-in defines StandInExecute only.
#pragma once

#include <string>

namespace lanprobe::stand_in {

/// The stand-in's answer to one XML command; an exception becomes a "Bad request" error.
std::string StandInExecute(const std::string& xml);

/// Sends a message through the host's callback; the host's answer, empty without a callback.
std::string Send(const std::string& message);

/// `text` with the XML special characters escaped, for element text and attribute values.
std::string Escape(const std::string& text);

}  // namespace lanprobe::stand_in
