// Tests of writing and comparing block checksum files.
#include "tc/network/checksum_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/crc32.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

using testing::ScopedTempDir;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 99;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

// The lines a correct checksum file of `data` holds: the running value after each block.
std::string ExpectedLines(const std::string& data) {
  std::string lines;
  uint32_t crc = 0;
  for (size_t offset = 0; offset < data.size(); offset += kChecksumBlockSize) {
    const size_t block = std::min(kChecksumBlockSize, data.size() - offset);
    crc = Crc32Update(crc, data.data() + offset, block);
    lines += std::to_string(crc) + "\n";
  }
  return lines;
}

class ChecksumFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugEnabled(false); }
  void TearDown() override { SetDebugEnabled(false); }

  // Runs `action`, which must raise MdaError, and answers the error.
  template <typename Action>
  MdaError Failure(Action action) {
    try {
      action();
    } catch (const MdaError& error) {
      return error;
    }
    ADD_FAILURE() << "no MdaError raised";
    return MdaError("", "", "");
  }

  ScopedTempDir dir_;
};

TEST_F(ChecksumFileTest, WritesOneRunningValuePerBlock) {
  struct Case {
    size_t size;
    size_t lines;
  };
  // Around the block size and around the size of one read of the data file.
  const Case cases[] = {{1, 1},     {100 * 1024, 2},  {65535, 1},           {65536, 1},
                        {65537, 2}, {16 * 65536, 16}, {16 * 65536 + 1, 17}, {40 * 65536 - 7, 40}};
  for (const Case& c : cases) {
    const std::string data = Pattern(c.size);
    dir_.Write("data.bin", data);
    const uint32_t last = ComputeChecksumFile(dir_.File("data.bin"), dir_.File("data.txt"));
    const std::string written = dir_.Read("data.txt");
    EXPECT_EQ(written, ExpectedLines(data)) << c.size;
    EXPECT_EQ(static_cast<size_t>(std::count(written.begin(), written.end(), '\n')), c.lines);
    EXPECT_EQ(last, Crc32Update(0, data.data(), data.size())) << c.size;
  }
}

TEST_F(ChecksumFileTest, EmptyInputGivesEmptyFile) {
  dir_.Write("empty.bin", "");
  dir_.Write("out.txt", "stale contents\n");
  EXPECT_EQ(ComputeChecksumFile(dir_.File("empty.bin"), dir_.File("out.txt")), 0u);
  EXPECT_EQ(dir_.Read("out.txt"), "");
}

TEST_F(ChecksumFileTest, KnownValueOfAShortFile) {
  dir_.Write("abc.bin", "abc");
  EXPECT_EQ(ComputeChecksumFile(dir_.File("abc.bin"), dir_.File("abc.txt")), 739719564u);
  EXPECT_EQ(dir_.Read("abc.txt"), "739719564\n");
}

TEST_F(ChecksumFileTest, UnopenableFilesRaiseOpenErrors) {
  dir_.Write("data.bin", "abc");
  const std::string missing = dir_.File("missing.bin");
  MdaError error = Failure([&] { ComputeChecksumFile(missing, dir_.File("out.txt")); });
  EXPECT_EQ(error.Caption(), "Error open file");
  EXPECT_EQ(error.Detail(), missing + " not open for reading");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.txt")));  // input is checked first

  const std::string unwritable = dir_.File("no/such/dir.txt");
  error = Failure([&] { ComputeChecksumFile(dir_.File("data.bin"), unwritable); });
  EXPECT_EQ(error.Caption(), "Error open file");
  EXPECT_EQ(error.Detail(), unwritable + " not open for writing");

  // A directory opens but cannot be read: that must not pass for an empty data file.
  error = Failure([&] { ComputeChecksumFile(dir_.path().string(), dir_.File("out.txt")); });
  EXPECT_EQ(error.Caption(), "Error open file");
  EXPECT_EQ(error.Detail(), dir_.path().string() + " not open for reading");

  dir_.Write("sums.txt", "1\n");
  error = Failure([&] { CompareChecksumFiles(missing, dir_.File("sums.txt")); });
  EXPECT_EQ(error.Detail(), missing + " not open for reading");
  error = Failure([&] { CompareChecksumFiles(dir_.File("sums.txt"), missing); });
  EXPECT_EQ(error.Caption(), "Error open file");
  EXPECT_EQ(error.Detail(), missing + " not open for reading");
}

// A list that could not be written whole, or written over its own data, must not be trusted.
TEST_F(ChecksumFileTest, WriteFailuresRaiseAndTheInputSurvives) {
  const std::string data = Pattern(3 * kChecksumBlockSize);
  dir_.Write("data.bin", data);
  MdaError error = Failure([&] { ComputeChecksumFile(dir_.File("data.bin"), "/dev/full"); });
  EXPECT_EQ(error.Caption(), "Error open file");
  EXPECT_EQ(error.Detail(), "/dev/full not open for writing");

  const std::string sameByOtherName = (dir_.path() / "." / "data.bin").string();
  error = Failure([&] { ComputeChecksumFile(dir_.File("data.bin"), sameByOtherName); });
  EXPECT_EQ(error.Detail(), sameByOtherName + " not open for writing");
  EXPECT_EQ(dir_.Read("data.bin"), data);
}

TEST_F(ChecksumFileTest, LogsTheCallAndTheFileItCouldNotOpen) {
  SetDebugEnabled(true);
  const std::string missing = dir_.File("missing.bin");
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(ComputeChecksumFile(missing, dir_.File("out.txt")), MdaError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ComputeFileCrc()\n" + missing + " not open for reading\n");
}

TEST_F(ChecksumFileTest, ComparesValueByValue) {
  struct Case {
    const char* expected;
    const char* computed;
    size_t result;
  };
  const Case cases[] = {
      {"", "", 0},
      {"1\n2\n3\n4\n", "1\n2\n3\n4\n", 0},
      {"1\n2\n3\n4\n", "1\n2\n9\n4\n", 3},  // first difference wins
      {"5\n", "6\n", 1},
      // Any whitespace separates; line ends of either kind and leading zeros do not matter.
      {"1 2\t3\r\n4", "1\n2\n3\n04\n", 0},
      {"4294967295\n", "4294967295\n", 0},
      // Different counts: the first value past the shorter file is a difference.
      {"1\n2\n", "1\n2\n3\n", 3},
      {"1\n2\n3\n", "1\n2\n", 3},
      {"", "7\n", 1},
      // Text that is not an unsigned 32-bit number never matches, not even itself.
      {"1\nx\n", "1\nx\n", 2},
      {"4294967296\n", "0\n", 1},
      {"4294967296\n", "4294967296\n", 1},
      {"-1\n", "4294967295\n", 1},
      {"12ab\n", "12\n", 1},
  };
  for (const Case& c : cases) {
    dir_.Write("expected.txt", c.expected);
    dir_.Write("computed.txt", c.computed);
    EXPECT_EQ(CompareChecksumFiles(dir_.File("expected.txt"), dir_.File("computed.txt")), c.result)
        << '"' << c.expected << "\" vs \"" << c.computed << '"';
  }
}

// The round trip the file transfer test makes: a received list with its third line altered.
TEST_F(ChecksumFileTest, FindsTheAlteredBlockOfARealFile) {
  const std::string data = Pattern(5 * kChecksumBlockSize + 100);
  dir_.Write("data.bin", data);
  ComputeChecksumFile(dir_.File("data.bin"), dir_.File("computed.txt"));
  EXPECT_EQ(CompareChecksumFiles(dir_.File("computed.txt"), dir_.File("computed.txt")), 0u);

  std::string received = ExpectedLines(data);
  const size_t third = received.find('\n', received.find('\n') + 1) + 1;
  received[third] = received[third] == '1' ? '2' : '1';
  dir_.Write("received.txt", received);
  EXPECT_EQ(CompareChecksumFiles(dir_.File("received.txt"), dir_.File("computed.txt")), 3u);

  // A truncated list must not pass either.
  const std::string truncated = ExpectedLines(data.substr(0, 4 * kChecksumBlockSize));
  dir_.Write("truncated.txt", truncated);
  EXPECT_EQ(CompareChecksumFiles(dir_.File("truncated.txt"), dir_.File("computed.txt")), 5u);
}

}  // namespace
}  // namespace lanprobe
