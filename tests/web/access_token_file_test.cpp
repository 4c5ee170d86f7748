// The token file of lanprobe serve: a regular, private file, read without waiting, whose token
// a cookie can carry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/scoped_temp_dir.h"
#include "web/access_token.h"

namespace lanprobe::web {
namespace {

class TokenFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  lanprobe::testing::ScopedTempDir dir_;
};

TEST_F(TokenFileTest, ATokenACookieCannotCarryIsRefused) {
  struct Case {
    const char* token;
    const char* refused;  ///< empty: taken
  };
  const Case cases[] = {
      {"a-station-token-of-some-length", ""},
      {"Tok3n!#$%&'()*+-./:<=>?@[]^_`{|}~", ""},
      {"a-station-token;of-some-length", "holds ';', which a cookie cannot carry"},
      {"a-station-token,of-some-length", "holds ',', which a cookie cannot carry"},
      {"a-station-token\"of-some-length", "holds '\"', which a cookie cannot carry"},
      {"a-station-token\\of-some-length", "holds '\\', which a cookie cannot carry"},
      {"a-station token of-some-length", "holds no token"},
      {"caf\xc3\xa9-station-token-of-length", "holds no token"},
  };
  for (const Case& c : cases) {
    std::string token;
    std::string error;
    const bool taken = ReadTokenFile(Write("token", std::string(c.token) + "\n"), token, error);
    EXPECT_EQ(taken, *c.refused == '\0') << c.token;
    if (taken) {
      EXPECT_EQ(token, c.token);
    } else {
      EXPECT_NE(error.find(c.refused), std::string::npos) << error;
    }
  }
}

TEST_F(TokenFileTest, OnlyASmallRegularFileIsRead) {
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should a read wait on the FIFO, a writer comes by after a while and ends the wait: the
  // test then fails on the time taken instead of hanging.
  std::jthread unblock([&fifo](std::stop_token stop) {
    for (int i = 0; i < 100 && !stop.stop_requested(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  struct Case {
    std::string path;
    const char* refused;
  };
  const Case cases[] = {
      {fifo, "is a FIFO, not a regular file"},
      {dir_.path().string(), "is a directory, not a regular file"},
      {"/dev/null", "is a device, not a regular file"},
      {Write("big", "a-station-token-of-some-length\n" + std::string(5000, '#')),
       "is larger than 4096 bytes"},
      {dir_.File("missing"), "cannot read the token file"},
  };
  for (const Case& c : cases) {
    std::string token;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadTokenFile(c.path, token, error)) << c.path;
    // A FIFO without a writer would block an open or a read for good: refused at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(error.find(c.refused), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace lanprobe::web
