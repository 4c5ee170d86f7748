// Tests of shared-file updates: the lock file's exclusion and time-out, and whole-file replacement.
#include "tc/network/shared_file_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "common/clock.h"
#include "common/xml_object.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// SetUp sets the clock speed to 1000 and TearDown puts it back to 1, so later tests run at the
// normal speed.
class SharedFileUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClockSpeed(1000); }
  void TearDown() override { SetClockSpeed(1); }

  // Counts every entry directly in the temporary directory (files, links and subdirectories)
  // without recursing. The tests use it to show that no temporary file was left behind.
  size_t FileCount() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      ++count;
    }
    return count;
  }

  testing::ScopedTempDir dir_;
};

TEST_F(SharedFileUpdateTest, LockKeepsOthersOutUntilReleasedAndWaitsInClockTime) {
  const std::string lockPath = dir_.File("register.lock");
  {
    // A time-out of 0 is enough here, as nothing else holds the lock yet.
    const ExclusiveFileLock first(lockPath, 0);
    ASSERT_TRUE(first.held());
    // Another thread of this process is kept out as well.
    const uint64_t before = TickCount();
    // The second attempt runs on another thread with a 5000 time-out. It must fail, because
    // `first` is held for this whole block.
    EXPECT_FALSE(std::async(std::launch::async, [&] {
                   return ExclusiveFileLock(lockPath, 5000).held();
                 }).get());
    // The elapsed TickCount must reach the 5000 time-out, showing the attempt waited rather than
    // giving up at once.
    EXPECT_GE(TickCount() - before, 5000u);
  }
  // Once `first` has gone out of scope, the lock can be taken again with no wait.
  EXPECT_TRUE(ExclusiveFileLock(lockPath, 0).held());
  // A lock file whose directory does not exist can never be held.
  EXPECT_FALSE(ExclusiveFileLock(dir_.File("absent/x.lock"), 0).held());
}

TEST_F(SharedFileUpdateTest, ReplacementKeepsPermissionsAndLeavesNothingBehind) {
  const std::string path = dir_.File("register.xml");
  dir_.Write("register.xml", "<old/>");
  // An explicit mode lets the check after the replacement show that the mode was kept.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(ReplaceXmlFile(XmlObject("<new a='1'><b/></new>"), path));
  XmlObject loaded;
  ASSERT_TRUE(loaded.LoadFile(path));
  EXPECT_EQ(loaded.name, "new");
  EXPECT_EQ(loaded.GetAttribute("a"), "1");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(FileCount(), 1u);
}

// Stations under other accounts share the register: a new one must be as readable as any new
// file of the process, and a replaced one keeps what its owner gave it.
TEST_F(SharedFileUpdateTest, NewFileTakesTheUmaskAndReplacedFileKeepsItsMode) {
  struct Case {
    mode_t umask;
    mode_t created;
  };
  // Both expected modes equal 0666 with the umask bits cleared: 0666 & ~002 = 0664 and 0666 & ~022
  // = 0644.
  for (const Case c : {Case{002, 0664}, Case{022, 0644}}) {
    SCOPED_TRACE(c.umask);
    // The umask is process-wide, so it is put back before any ASSERT can leave the loop early.
    const mode_t saved = ::umask(c.umask);
    const std::string path = dir_.File("new-" + std::to_string(c.umask) + ".xml");
    const bool created = ReplaceXmlFile(XmlObject("<first/>"), path);
    struct stat info {};
    const int statted = ::stat(path.c_str(), &info);
    // The mode 0640 differs from both created modes, so the later check can tell a kept mode from
    // a newly created one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Root may give the file a group it is not in: the replacement must keep it.
    const gid_t group = ::geteuid() == 0 ? 4242 : info.st_gid;
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
    const bool replaced = ReplaceXmlFile(XmlObject("<second/>"), path);
    struct stat after {};
    const int statted2 = ::stat(path.c_str(), &after);
    ::umask(saved);
    ASSERT_TRUE(created && replaced);
    ASSERT_EQ(statted, 0);
    EXPECT_EQ(info.st_mode & 07777, c.created);
    ASSERT_EQ(statted2, 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, group);
  }
  // One file remains per case and no temporary files.
  EXPECT_EQ(FileCount(), 2u);
}

TEST_F(SharedFileUpdateTest, FailedReplacementLeavesNothingBehind) {
  // A directory in place of the target makes replacement fail. The later FileCount of 1 is that
  // directory alone.
  std::filesystem::create_directory(dir_.path() / "register.xml");
  EXPECT_FALSE(ReplaceXmlFile(XmlObject("<new/>"), dir_.File("register.xml")));
  EXPECT_FALSE(ReplaceXmlFile(XmlObject("<new/>"), dir_.File("absent/register.xml")));
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(SharedFileUpdateTest, ResolvesAChainOfLinksToTheFileAtItsEnd) {
  namespace fs = std::filesystem;
  fs::create_directory(dir_.path() / "share");
  dir_.Write("share/register.xml", "<r/>");
  // The resolved path is compared with the canonical absolute path of the real file.
  const std::string real = fs::canonical(dir_.path() / "share/register.xml").string();
  // A relative link target is taken from the link's own directory, share/, not from the working
  // directory.
  fs::create_symlink("register.xml", dir_.path() / "share/current.xml");  // relative to share/
  fs::create_symlink("share/current.xml", dir_.path() / "station.xml");
  fs::create_symlink(dir_.path() / "share/absent.xml", dir_.path() / "dangling.xml");
  fs::create_symlink("loop-b.xml", dir_.path() / "loop-a.xml");
  fs::create_symlink("loop-a.xml", dir_.path() / "loop-b.xml");

  struct Case {
    const char* name;
    std::string path;   // expected; empty: a failure
    std::string error;  // expected failure text
  };
  const Case cases[] = {
      {"station.xml", real, ""},
      {"share/register.xml", dir_.File("share/register.xml"), ""},  // no link: as given
      {"new.xml", dir_.File("new.xml"), ""},                        // nothing there yet
      {"dangling.xml", "", "links to " + dir_.File("share/absent.xml") + ", which does not exist"},
      {"loop-a.xml", "", "is a chain of more than 40 links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedFilePath resolved = ResolveSharedFile(dir_.File(c.name));
    EXPECT_EQ(resolved.path, c.path);
    EXPECT_EQ(resolved.error, c.error);
  }
}

TEST_F(SharedFileUpdateTest, ReplacingThroughALinkReplacesItsTargetAndKeepsTheLink) {
  namespace fs = std::filesystem;
  fs::create_directory(dir_.path() / "share");
  dir_.Write("share/register.xml", "<old/>");
  fs::create_symlink(dir_.path() / "share/register.xml", dir_.path() / "station.xml");
  // The content goes to the link's target. Afterwards the directory holds only share/ and the link
  // itself.
  ASSERT_TRUE(ReplaceXmlFile(XmlObject("<new/>"), dir_.File("station.xml")));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "station.xml"));
  EXPECT_EQ(dir_.Read("share/register.xml"), "<new/>\n");
  EXPECT_EQ(FileCount(), 2u) << "no temporary file left beside the link";

  fs::create_symlink(dir_.path() / "share/absent.xml", dir_.path() / "dangling.xml");
  // Through a dangling link, replacement fails and does not create the missing target.
  EXPECT_FALSE(ReplaceXmlFile(XmlObject("<new/>"), dir_.File("dangling.xml")));
  EXPECT_FALSE(fs::exists(dir_.path() / "share/absent.xml"));
}

}  // namespace
}  // namespace lanprobe
