// Tests of the file transfer run's own directory: where it is made, what it removes and keeps.
#include "tc/network/transfer_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

class TransferDirectoryTest : public ::testing::Test {
 protected:
  void TearDown() override { SetDebugEnabled(false); }
  // The run directory is expected to be made inside this directory, which the tests treat as the
  // working directory.
  testing::ScopedTempDir cwd_{true};
};

TEST_F(TransferDirectoryTest, IsMadeForItsOwnerInTheCurrentDirectory) {
  const TransferDirectory first;
  const TransferDirectory second;
  const fs::path path = first.path();
  // canonical resolves any links in the temporary path, so the comparison is made on the resolved
  // parent.
  EXPECT_EQ(path.parent_path(), fs::canonical(cwd_.path()));
  // Six characters follow the dash, and two objects made one after the other still get different
  // paths.
  EXPECT_THAT(path.filename().string(), ::testing::MatchesRegex("FileTransferTest-......"));
  EXPECT_NE(first.path(), second.path());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Only the owner may read, write or enter the directory.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TransferDirectoryTest, RemovesOnlyTheRunsOwnFiles) {
  std::string kept;
  {
    TransferDirectory directory;
    kept = directory.path();
    cwd_.Write("data.bin", "the working directory's own");
    // Add records a name and returns its path inside the run directory; the working directory's
    // data.bin with the same name must stay as it is.
    std::ofstream(directory.Add("data.bin")) << "received";
    // A recorded name whose file was never created must not stop the cleanup.
    directory.Add("never-made.txt");
    // A file not added through Add is not removed, so the directory itself also stays.
    std::ofstream(fs::path(directory.path()) / "foreign.txt") << "someone else's";
  }
  // The run's file went; the directory stays for what it did not make.
  EXPECT_FALSE(fs::exists(fs::path(kept) / "data.bin"));
  EXPECT_TRUE(fs::exists(fs::path(kept) / "foreign.txt"));
  EXPECT_EQ(cwd_.Read("data.bin"), "the working directory's own");
}

TEST_F(TransferDirectoryTest, KeptOrRemovedOnRequest) {
  std::string kept;
  {
    TransferDirectory directory;
    kept = directory.path();
    std::ofstream(directory.Add("sums.txt")) << "1\n";
    // Keep leaves the run's files in place when the object is destroyed.
    directory.Keep();
  }
  EXPECT_TRUE(fs::exists(fs::path(kept) / "sums.txt"));

  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  std::string removed;
  {
    TransferDirectory directory;
    removed = directory.path();
    for (const char* name : {"a", "b", "c"}) std::ofstream(directory.Add(name)) << name;
    // Remove deletes each added file, logging one "DeleteFile()" line per file when debug is on,
    // and then the directory, since nothing else is left in it.
    directory.Remove();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "DeleteFile()\nDeleteFile()\nDeleteFile()\n");
  EXPECT_FALSE(fs::exists(removed));
}

TEST_F(TransferDirectoryTest, AWorkingDirectoryThatIsGoneFailsWithErrorOpenFile) {
  // With the working directory gone, the run directory cannot be made, so construction throws
  // instead of giving an object.
  fs::remove(cwd_.path());
  std::optional<MdaError> failure;
  try {
    TransferDirectory directory;
  } catch (const MdaError& error) {
    failure = error;
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Caption(), "Error open file");
  // The detail ends with the directory name template.
  EXPECT_THAT(failure->Detail(),
              ::testing::EndsWith("FileTransferTest-XXXXXX not open for writing"));
}

}  // namespace
}  // namespace lanprobe
