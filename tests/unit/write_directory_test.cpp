/*
 * Returns the given path with a single trailing slash or backslash removed when it names an
 * existing directory. It returns "." for a null pointer, an empty string, a missing path or a path
 * to a regular file.
 */
#include "interface/write_directory.h"

#include <gtest/gtest.h>

#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

TEST(WriteDirectoryTest, TakesAnExistingDirectoryWithoutTrailingSeparator) {
  testing::ScopedTempDir dir;
  const std::string path = dir.path().string();
  EXPECT_EQ(FindWriteDirectory(path.c_str()), path);
  EXPECT_EQ(FindWriteDirectory((path + "\\").c_str()), path);
  EXPECT_EQ(FindWriteDirectory((path + "/").c_str()), path);
}

TEST(WriteDirectoryTest, FallsBackToTheWorkingDirectory) {
  testing::ScopedTempDir dir;
  dir.Write("file", "x");
  EXPECT_EQ(FindWriteDirectory(nullptr), ".");
  EXPECT_EQ(FindWriteDirectory(""), ".");
  EXPECT_EQ(FindWriteDirectory(dir.File("missing").c_str()), ".");
  EXPECT_EQ(FindWriteDirectory(dir.File("file").c_str()), ".");  // not a directory
}

}  // namespace
}  // namespace lanprobe
