// Who may do what on the console: listen addresses, the Host header, origins and the token.
#include <gtest/gtest.h>

#include "web/access_token.h"
#include "web/listen_address.h"
#include "web/request_guard.h"

namespace lanprobe::web {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

ListenAddress Listen(const std::string& text) {
  ListenAddress address;
  std::string error;
  EXPECT_TRUE(ParseListenAddress(text, address, error)) << text << ": " << error;
  return address;
}

HttpRequest MakeRequest(const std::string& method, const std::string& path,
                        const std::string& host) {
  HttpRequest request;
  request.method = method;
  request.path = path;
  request.headers.emplace_back("Host", host);
  return request;
}

TEST(ListenAddressTest, ReadsAddressesAndRefusesNames) {
  const ListenAddress local = Listen("localhost:8080");
  EXPECT_EQ(local.host, "127.0.0.1");
  EXPECT_TRUE(local.loopback);
  const ListenAddress v6 = Listen("[::1]:0");
  EXPECT_TRUE(v6.ipv6 && v6.loopback && v6.port == 0);
  EXPECT_TRUE(Listen("0.0.0.0:80").wildcard);
  EXPECT_TRUE(Listen("[::]:80").wildcard);
  EXPECT_TRUE(Listen("127.0.0.2:80").loopback);
  EXPECT_FALSE(Listen("10.0.0.5:80").loopback);
  for (const char* bad : {"8080", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1",
                          "::1:80", "[::1]80", "station.example:80", "1.2.3:80", "[::1]:x"}) {
    ListenAddress address;
    std::string error;
    EXPECT_FALSE(ParseListenAddress(bad, address, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

TEST(ListenAddressTest, HostHeaderMustNameThisServer) {
  struct Case {
    const char* listen;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080", true},  {"127.0.0.1:8080", "localhost:8080", true},
      {"127.0.0.1:8080", "LOCALHOST:8080", true},  {"127.0.0.1:8080", "127.0.0.1:8081", false},
      {"127.0.0.1:8080", "127.0.0.1", false},      {"127.0.0.1:8080", "evil.example:8080", false},
      {"127.0.0.1:8080", "127.0.0.2:8080", false}, {"127.0.0.1:8080", "", false},
      {"[::1]:8080", "[::1]:8080", true},          {"[::1]:8080", "[0:0::1]:8080", true},
      {"[::1]:8080", "127.0.0.1:8080", false},     {"10.0.0.5:8080", "10.0.0.5:8080", true},
      {"10.0.0.5:8080", "localhost:8080", false},  {"0.0.0.0:8080", "192.168.1.7:8080", true},
      {"0.0.0.0:8080", "[fe80::1]:8080", true},    {"0.0.0.0:8080", "rebound.example:8080", false},
  };
  for (const Case& c : cases) {
    const ListenAddress address = Listen(c.listen);
    EXPECT_EQ(HostHeaderAllowed(address, 8080, c.host), c.allowed) << c.listen << " " << c.host;
  }
}

TEST(RequestGuardTest, ReadsNeedTheTokenOffLoopback) {
  const RequestGuard loopback(Listen("127.0.0.1:8080"), 8080, kToken);
  const RequestGuard station(Listen("10.0.0.5:8080"), 8080, kToken);
  EXPECT_FALSE(loopback.Check(MakeRequest("GET", "/api/runs", "127.0.0.1:8080")));
  HttpRequest read = MakeRequest("GET", "/api/runs", "10.0.0.5:8080");
  ASSERT_TRUE(station.Check(read));
  EXPECT_EQ(station.Check(read)->status, 403);
  read.headers.emplace_back("Cookie", "a=b; lanprobe_token_8080=" + std::string(kToken));
  EXPECT_FALSE(station.Check(read));
  // The cookie of a console on another port is not this one's.
  HttpRequest other = MakeRequest("GET", "/api/runs", "10.0.0.5:8080");
  other.headers.emplace_back("Cookie", "lanprobe_token_8081=" + std::string(kToken));
  EXPECT_TRUE(station.Check(other));
  // The page's address with the token goes to its handler, which checks it.
  HttpRequest page = MakeRequest("GET", "/", "10.0.0.5:8080");
  page.params.emplace("token", "whatever");
  EXPECT_FALSE(station.Check(page));
}

TEST(RequestGuardTest, ChangesNeedTheTokenAndTheConsolesOwnOrigin) {
  const RequestGuard guard(Listen("127.0.0.1:8080"), 8080, kToken);
  struct Case {
    const char* authorization;
    const char* origin;
    const char* site;
    bool allowed;
  };
  const std::string bearer = std::string("Bearer ") + kToken;
  const Case cases[] = {
      {bearer.c_str(), "", "", true},
      {bearer.c_str(), "http://127.0.0.1:8080", "same-origin", true},
      {"", "", "", false},
      {"Bearer ", "", "", false},
      {"Basic 0123", "", "", false},
      {"Bearer 0123456789abcdef0123456789abcdeF", "", "", false},
      {bearer.c_str(), "http://127.0.0.1:8080", "cross-site", false},
      {bearer.c_str(), "http://127.0.0.1:8080", "same-site", false},
      {bearer.c_str(), "null", "", false},
      {bearer.c_str(), "http://localhost:8080", "", false},
      {bearer.c_str(), "", "same-origin", false},
  };
  for (const Case& c : cases) {
    HttpRequest request = MakeRequest("POST", "/api/runs", "127.0.0.1:8080");
    if (*c.authorization != '\0') request.headers.emplace_back("Authorization", c.authorization);
    if (*c.origin != '\0') request.headers.emplace_back("Origin", c.origin);
    if (*c.site != '\0') request.headers.emplace_back("Sec-Fetch-Site", c.site);
    EXPECT_EQ(!guard.Check(request).has_value(), c.allowed)
        << c.authorization << " | " << c.origin << " | " << c.site;
  }
}

TEST(AccessTokenTest, GeneratedTokensAreLongAndDifferent) {
  const std::string first = GenerateToken();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, GenerateToken());
}

TEST(AccessTokenTest, ComparesWholeTokens) {
  EXPECT_TRUE(TokensEqual(kToken, kToken));
  EXPECT_FALSE(TokensEqual(std::string(kToken) + "0", kToken));
  EXPECT_FALSE(TokensEqual(std::string(kToken).substr(1), kToken));
  EXPECT_FALSE(TokensEqual("", kToken));
  EXPECT_FALSE(TokensEqual("", ""));
}

TEST(RequestGuardTest, CookieValuesAreFoundByTheirWholeName) {
  EXPECT_EQ(CookieValue("a=1; lanprobe_token_80=x; b=2", "lanprobe_token_80"), "x");
  EXPECT_EQ(CookieValue("lanprobe_token_8080=x", "lanprobe_token_80"), "");
  EXPECT_EQ(CookieValue("", "lanprobe_token_80"), "");
}

}  // namespace
}  // namespace lanprobe::web
