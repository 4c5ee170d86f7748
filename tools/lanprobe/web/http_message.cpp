// The console's HTTP requests and answers.
#include "web/http_message.h"

#include <algorithm>
#include <cctype>

namespace lanprobe::web {
namespace {

// A non-hex character gives -1, which lets the caller test for a digit with >= 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX becomes its byte; a '%' without two hex digits stays as it is.
std::string Decoded(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size requires both digits to lie inside the text. For "a%41", i is 1 and 3 < 4, so
    // it decodes. A trailing "%4" fails this test and is kept as written.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      // "%2f" gives 2*16+15 = 47. The loop's ++i together with i += 2 steps over the two digits.
      decoded.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      decoded.push_back(' ');
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

}  // namespace

bool SameHeaderName(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal returns false when the lengths differ, so a prefix never
  // matches.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string HttpRequest::Header(std::string_view name, size_t index) const {
  for (const auto& [key, value] : headers) {
    // index is decremented only on a name match, because of the short-circuit. With index 1, the
    // first match sees 1 and is skipped, and the second sees 0 and is returned.
    if (SameHeaderName(key, name) && index-- == 0) return value;
  }
  return {};
}

size_t HttpRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(std::count_if(headers.begin(), headers.end(), [name](const auto& h) {
    return SameHeaderName(h.first, name);
  }));
}

std::string HttpRequest::Param(const std::string& name) const {
  const auto found = params.find(name);
  // A missing parameter and an empty one both give an empty string; HasParam tells them apart.
  return found == params.end() ? std::string() : found->second;
}

void HttpResponse::SetHeader(const std::string& name, const std::string& value) {
  // Every match is erased, ignoring case, before the new header is appended. One header of that
  // name remains, spelled as given here and placed last.
  std::erase_if(headers, [&name](const auto& h) { return SameHeaderName(h.first, name); });
  headers.emplace_back(name, value);
}

void HttpResponse::SetContent(std::string content, const std::string& contentType) {
  body = std::move(content);
  SetHeader("Content-Type", contentType);
}

void HttpResponse::Redirect(const std::string& location, int redirectStatus) {
  status = redirectStatus;
  SetHeader("Location", location);
}

bool ParseTarget(const std::string& target, std::string& path,
                 std::multimap<std::string, std::string>& params) {
  if (target.empty() || target.front() != '/') return false;
  const size_t question = target.find('?');
  // With no '?', substr takes the whole target. A '+' in the path stays a '+'.
  path = Decoded(std::string_view(target).substr(0, question), false);
  params.clear();
  if (question == std::string::npos) return true;
  std::string_view query = std::string_view(target).substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // After the last pair the query becomes empty, which ends the loop.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pairs, from "&&" or a trailing '&', are skipped.
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    // A pair without '=' gets an empty value: "?a&b=2" gives a as "" and b as "2". Repeated keys
    // are all kept by the multimap.
    params.emplace(
        Decoded(pair.substr(0, equals), true),
        equals == std::string_view::npos ? std::string() : Decoded(pair.substr(equals + 1), true));
  }
  return true;
}

}  // namespace lanprobe::web
