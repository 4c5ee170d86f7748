// The connection string as it may be shown, without its passwords.
#include "station_db/conninfo_text.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

namespace lanprobe {
namespace {

constexpr std::string_view kMask = "***";

struct Span {
  std::size_t begin;
  std::size_t end;
};

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// A key=value value as libpq reads it: the quotes dropped, backslash escapes resolved.
std::string Unescaped(std::string_view value) {
  if (!value.empty() && value.front() == '\'') {
    value.remove_prefix(1);
    if (!value.empty() && value.back() == '\'') value.remove_suffix(1);
  }
  std::string plain;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    plain += value[i];
  }
  return plain;
}

bool IsUri(std::string_view conninfo) {
  while (!conninfo.empty() && IsBlank(conninfo.front())) conninfo.remove_prefix(1);
  return StartsWithNoCase(conninfo, "postgresql://") || StartsWithNoCase(conninfo, "postgres://");
}

// Values after "password" and "=" (blanks allowed around '='), anywhere: "sslpassword" too,
// and a misspelt or misplaced key costs only some over-masking.
void KeyValueSpans(std::string_view text, std::vector<Span>& spans) {
  const std::string lower = Lower(text);
  for (std::size_t at = lower.find("password"); at != std::string::npos;
       at = lower.find("password", at + 1)) {
    std::size_t i = at + 8;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t begin = i;
    if (i < text.size() && text[i] == '\'') {
      // Quoted: up to the closing quote; an open quote runs to the end.
      for (++i; i < text.size() && text[i] != '\''; ++i) {
        if (text[i] == '\\') ++i;
      }
      i = std::min(i + 1, text.size());
    } else {
      for (; i < text.size() && !IsBlank(text[i]); ++i) {
        if (text[i] == '\\') ++i;
      }
      i = std::min(i, text.size());
    }
    if (i > begin) spans.push_back({begin, i});
  }
}

// "scheme://user:secret@host": the secret, wherever a "://" appears. As in libpq, the user
// part runs up to the first '@' before any '/'.
void UserInfoSpans(std::string_view text, bool uri, std::vector<Span>& spans) {
  for (std::size_t at = text.find("://"); at != std::string_view::npos;
       at = text.find("://", at + 3)) {
    const std::size_t start = at + 3;
    std::size_t i = start;
    while (i < text.size() && text[i] != '@' && text[i] != '/' && (uri || !IsBlank(text[i]))) {
      ++i;
    }
    if (i >= text.size() || text[i] != '@') continue;
    const std::size_t colon = text.substr(start, i - start).find(':');
    if (colon != std::string_view::npos && start + colon + 1 < i) {
      spans.push_back({start + colon + 1, i});
    }
  }
}

// A URI's parameters: every '?'- or '&'-separated "key=value" whose key, percent-decoded,
// ends in "password".
void UriParameterSpans(std::string_view text, std::vector<Span>& spans) {
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find_first_of("?&", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(begin, end - begin);
    const std::size_t equals = token.find('=');
    if (equals != std::string_view::npos) {
      const std::string key = Lower(PercentDecoded(token.substr(0, equals)));
      if (key.size() >= 8 && key.compare(key.size() - 8, 8, "password") == 0 &&
          equals + 1 < token.size()) {
        spans.push_back({begin + equals + 1, end});
      }
    }
    begin = end + 1;
  }
}

// The secret values, sorted and merged.
std::vector<Span> SecretSpans(std::string_view conninfo) {
  std::vector<Span> spans;
  const bool uri = IsUri(conninfo);
  if (uri) {
    UriParameterSpans(conninfo, spans);
  } else {
    KeyValueSpans(conninfo, spans);
  }
  UserInfoSpans(conninfo, uri, spans);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty() && span.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace

std::string RedactedConninfo(std::string_view conninfo) {
  if (conninfo.empty()) return "(libpq defaults)";
  std::string shown;
  std::size_t done = 0;
  for (const Span& span : SecretSpans(conninfo)) {
    shown.append(conninfo.substr(done, span.begin - done));
    shown.append(kMask);
    done = span.end;
  }
  shown.append(conninfo.substr(done));
  return shown;
}

std::vector<std::string> ConninfoSecrets(std::string_view conninfo) {
  std::vector<std::string> secrets;
  const auto add = [&secrets](std::string secret) {
    if (!secret.empty() && std::find(secrets.begin(), secrets.end(), secret) == secrets.end()) {
      secrets.push_back(std::move(secret));
    }
  };
  for (const Span& span : SecretSpans(conninfo)) {
    const std::string_view raw = conninfo.substr(span.begin, span.end - span.begin);
    add(std::string(raw));
    add(Unescaped(raw));
    add(PercentDecoded(raw));
  }
  return secrets;
}

std::string WithoutSecrets(std::string_view text, std::string_view conninfo) {
  std::vector<std::string> secrets = ConninfoSecrets(conninfo);
  // The longest first, so that a secret holding another is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string clean(text);
  for (const std::string& secret : secrets) {
    for (std::size_t at = clean.find(secret); at != std::string::npos;
         at = clean.find(secret, at + kMask.size())) {
      clean.replace(at, secret.size(), kMask);
    }
  }
  return clean;
}

}  // namespace lanprobe
