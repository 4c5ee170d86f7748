// Tests of the wake-on-LAN state file: the word read back, and what writing leaves.
#include "tc/network/wol_state_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

using testing::ScopedTempDir;

TEST(WolStateFileTest, MissingFileReadsAsNoState) {
  // Entered, so the default path resolves into this empty directory.
  ScopedTempDir dir(true);
  EXPECT_EQ(ReadWolState(), "");
}

TEST(WolStateFileTest, FirstWordIsTheState) {
  // Not entered: every call below passes the file path explicitly.
  ScopedTempDir dir;
  // The state is the first whitespace-delimited word after any leading white space. Case is kept,
  // and the word is cut to 255 characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PowerDown", "PowerDown"},
      {"SendingRequest", "SendingRequest"},
      {" ", ""},
      {"", ""},
      {"\n\t PowerDown\r\n", "PowerDown"},
      {"Power Down", "Power"},
      {"powerdown", "powerdown"},
      {std::string(300, 'x'), std::string(255, 'x')},
  };
  for (const auto& [content, state] : cases) {
    dir.Write("nicstate.ini", content);
    EXPECT_EQ(ReadWolState(dir.File("nicstate.ini")), state) << "'" << content << "'";
  }
}

TEST(WolStateFileTest, WritingReplacesTheContentWithTheBareWord) {
  ScopedTempDir dir(true);
  // Writing truncates the old content and stores the word with no newline. A stored single space
  // reads back as no state.
  dir.Write("nicstate.ini", "SendingRequest and more\n");
  EXPECT_TRUE(WriteWolState("PowerDown"));
  EXPECT_EQ(dir.Read("nicstate.ini"), "PowerDown");
  EXPECT_TRUE(WriteWolState(" "));
  EXPECT_EQ(dir.Read("nicstate.ini"), " ");
  EXPECT_EQ(ReadWolState(), "");
}

TEST(WolStateFileTest, WritingNothingOrNowhereFails) {
  ScopedTempDir dir;
  // An empty word is refused, and so is a path whose directory does not exist.
  EXPECT_FALSE(WriteWolState("", dir.File("nicstate.ini")));
  EXPECT_FALSE(WriteWolState("PowerDown", dir.File("missing/nicstate.ini")));
}

}  // namespace
}  // namespace lanprobe
