// The connection string as it may be shown: in messages, logs, tables and the console, a
// password never appears, whatever the form of the string and whatever libpq answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lanprobe {

/// `conninfo` (key=value or postgres[ql]:// URI) with the values of password and sslpassword
/// replaced by "***": key=value pairs (quoted or not, any case, blanks around '='), a URI's
/// "user:secret@" and its "?password=" (also percent-encoded keys). Malformed text is
/// redacted as far as a password can be told, to its end when a quote is left open. The
/// empty string (libpq's defaults) reads "(libpq defaults)".
std::string RedactedConninfo(std::string_view conninfo);

/// The secret values `conninfo` carries, as written and as libpq reads them (unquoted,
/// unescaped, percent-decoded); no empty ones.
std::vector<std::string> ConninfoSecrets(std::string_view conninfo);

/// `text` (libpq's own error text, say) with every secret of `conninfo` replaced by "***":
/// libpq echoes parts of a malformed connection string.
std::string WithoutSecrets(std::string_view text, std::string_view conninfo);

}  // namespace lanprobe
