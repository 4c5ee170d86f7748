// Tests of XML files: load and save, records, removing a record, scrambled files
// and the whole-file lock.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "common/file_lock.h"
#include "common/scramble.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "support/fifo_wait.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

// Counts lock-retry pauses. CountPause replaces the real sleep so that the busy-lock test runs
// without waiting, and it checks that each pause asks for one second.
int g_pauses = 0;
void CountPause(std::chrono::milliseconds pause) {
  EXPECT_EQ(pause, std::chrono::milliseconds(1000));
  ++g_pauses;
}

// Each test gets its own temporary directory and a zeroed pause counter. The retry sleep is
// swapped for the counter and put back in TearDown, so later tests get the previous sleep again.
class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // A random suffix keeps test runs that share a temp directory apart.
    dir_ = fs::temp_directory_path() / ("lanprobe-xml-file-" + std::to_string(random()));
    fs::create_directories(dir_);
    g_pauses = 0;
    previousSleep_ = SetLockRetrySleep(&CountPause);
  }
  void TearDown() override {
    SetLockRetrySleep(previousSleep_);
    fs::remove_all(dir_);
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = PathOf(name);
    // Binary mode writes the bytes exactly as given, which the byte-for-byte comparisons below
    // rely on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  LockRetrySleep previousSleep_ = nullptr;
};

TEST_F(XmlFileTest, SavedFileLoadsBack) {
  XmlObject root("<?xml version='1.0'?><config a='x &amp; y'><item>one</item><item/></config>");
  const std::string path = PathOf("saved.xml");
  ASSERT_TRUE(root.SaveFile(path));
  EXPECT_EQ(Read(path), ToString(root));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Only the owner may read and write a saved file; the mask keeps just the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  XmlObject loaded("<old a='1'><stale/></old>");
  EXPECT_TRUE(loaded.LoadFile(path));
  // Loading into an element that already had content must replace all of it.
  EXPECT_EQ(ToString(loaded), ToString(root)) << "nothing of the old content is left";

  // A shorter text replaces a longer one completely.
  ASSERT_TRUE(XmlObject("<x/>").SaveFile(path));
  EXPECT_EQ(Read(path), "<x/>\n");
}

// Files are read into memory that is mapped and grown in steps; a file larger
// than the first step, saved and loaded in turn, comes back whole every time.
TEST_F(XmlFileTest, LargeFileLoadsBackWhole) {
  // Each entry takes about 24 bytes, so 20000 entries give roughly 480 KB, well past the 256 KiB
  // the assertion requires.
  std::string text = "<list>\n";
  for (int i = 0; i < 20000; ++i) {
    text += "  <entry Index=\"";
    text += std::to_string(i);
    text += "\"/>\n";
  }
  text += "</list>\n";
  ASSERT_GT(text.size(), size_t{256} << 10);
  const std::string path = Write("large.xml", text);
  // Each round reloads the file the previous round saved. Comparing to the original text also
  // shows that saving reproduces this layout exactly.
  for (int round = 0; round < 3; ++round) {
    XmlObject loaded;
    ASSERT_TRUE(loaded.LoadFile(path));
    ASSERT_EQ(loaded.Children().size(), 20000u);
    EXPECT_EQ(loaded.Children().back().GetAttribute("Index"), "19999");
    ASSERT_TRUE(loaded.SaveFile(path));
    EXPECT_EQ(Read(path), text);
  }
}

TEST_F(XmlFileTest, UnusableFilesAnswerFalseAndLeaveTheElement) {
  XmlObject element("<keep/>");
  EXPECT_FALSE(element.LoadFile(PathOf("missing.xml")));
  // An empty file fails here, while a file holding only white space loads as an empty element.
  EXPECT_FALSE(element.LoadFile(Write("empty.xml", "")));
  EXPECT_FALSE(element.LoadFile(Write("nul.xml", std::string("\0<a/>", 5))));
  EXPECT_FALSE(element.LoadFile(dir_.string()));
  // None of the failed loads changed the element.
  EXPECT_EQ(element.name, "keep");

  EXPECT_FALSE(element.SaveFile(PathOf("no-such-dir/file.xml")));
  EXPECT_FALSE(XmlObject::RemoveFileRecord(PathOf("missing.xml"), 0));
}

TEST_F(XmlFileTest, AFifoIsNoDataFileAndIsNeverWaitedFor) {
  const std::string fifo = PathOf("fifo.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  XmlObject element("<keep/>");
  bool loaded = true;
  bool saved = true;
  // Opening a fifo could wait for another end, so both calls must come back promptly with false.
  EXPECT_TRUE(testing::FinishesWithoutWaitingOn(fifo, [&] {
    loaded = element.LoadFile(fifo);
    saved = element.SaveFile(fifo);
  }));
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(saved);
  EXPECT_EQ(element.name, "keep");
}

TEST_F(XmlFileTest, OnlyTheFirstElementIsReadWithoutRecordMode) {
  const std::string path = Write("two.xml", "<a/>\n<b x='1'>text<c/></b>\n");
  XmlObject element;
  ASSERT_TRUE(element.LoadFile(path));
  EXPECT_EQ(ToString(element), "<a/>\n");

  // The arguments after the path are: scrambled, record mode, and the index of the top-level
  // element to read. Index 1 selects the second element, and index 2 is past the end.
  ASSERT_TRUE(element.LoadFile(path, false, false, 1));
  EXPECT_EQ(element.value, "text");
  ASSERT_EQ(element.Children().size(), 1u) << "the record at the index is read fully";
  EXPECT_FALSE(element.LoadFile(path, false, false, 2));

  EXPECT_TRUE(element.LoadFile(Write("blank.xml", " \n\t")));
  EXPECT_TRUE(element.IsEmpty());
}

TEST_F(XmlFileTest, RecordModeCollectsShallowRecords) {
  // In record mode each top-level element becomes a child of an "xmlIndex" root at depth 1. It
  // keeps its attributes but loses its text and nested elements, and a processing instruction
  // before it is attached to it.
  const std::string path =
      Write("records.xml", "<?r one?><a n='0'>text<deep/></a>\n<b n='1'/>\n<c n='2'></c>\n\n");
  XmlObject index;
  ASSERT_TRUE(index.LoadFile(path, false, true));
  EXPECT_EQ(index.name, "xmlIndex");
  ASSERT_EQ(index.Children().size(), 3u);
  const XmlObject& a = index.Children()[0];
  EXPECT_EQ(a.Parent(), &index);
  EXPECT_EQ(a.Depth(), 1u);
  EXPECT_EQ(a.value, "");
  EXPECT_TRUE(a.Children().empty());
  EXPECT_EQ(a.Instructions(), std::vector<std::string>{"<?r one?>"});
  EXPECT_EQ(index.Children()[2].GetAttribute("n"), "2");

  ASSERT_TRUE(index.LoadFile(path, false, true, 1));
  ASSERT_EQ(index.Children().size(), 1u);
  EXPECT_EQ(index.Children()[0].name, "b");
  EXPECT_FALSE(index.LoadFile(path, false, true, 3));
  // A file with no element fails in record mode; the blank file above succeeds without it.
  EXPECT_FALSE(index.LoadFile(Write("none.xml", "  <!-- nothing --> "), false, true));
}

TEST_F(XmlFileTest, ParseErrorsReachTheCaller) {
  XmlObject element;
  // Malformed XML throws instead of returning false, in both modes. In the second file, an
  // attribute name that starts with a digit is the error.
  EXPECT_THROW(element.LoadFile(Write("bad.xml", "<a><b></a>")), ParseError);
  EXPECT_THROW(element.LoadFile(Write("bad-record.xml", "<a/><b 1='x'/>"), false, true),
               ParseError);
}

TEST_F(XmlFileTest, ParseErrorsGiveTheLineAndPositionOfTheWholeFile) {
  // White space after an unfinished element still counts toward where the text ended.
  const std::string path = Write("open.xml", "<a>\n<b/>\n\n\n");
  for (const bool recordMode : {false, true}) {
    SCOPED_TRACE(recordMode ? "record mode" : "document");
    XmlObject element;
    try {
      element.LoadFile(path, false, recordMode);
      ADD_FAILURE() << "no parse error";
    } catch (const ParseError& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith("XML Parsing Error (line 5, position 0) "));
    }
  }
}

TEST_F(XmlFileTest, AStoredNulFirstByteAnswersFalseBeforeUnscrambling) {
  XmlObject element("<keep/>");
  // With the scrambled flag set, a NUL first byte is rejected before any unscrambling, in both
  // modes.
  EXPECT_FALSE(element.LoadFile(Write("nul.dat", std::string("\0<a/>", 5)), true));
  EXPECT_FALSE(element.LoadFile(PathOf("nul.dat"), true, true));
  EXPECT_EQ(element.name, "keep");
}

TEST_F(XmlFileTest, RemoveFileRecordCutsOneRecordAndTheSpaceAfterIt) {
  // Removing record 1 also removes the newline and indentation after it up to the next record, so
  // "  <c/>" comes back as "<c/>".
  const std::string path = Write("list.xml", "<a/>\n<b>\n  <x/>\n</b>\n  <c/>\n");
  ASSERT_TRUE(XmlObject::RemoveFileRecord(path, 1));
  EXPECT_EQ(Read(path), "<a/>\n<c/>\n");
  ASSERT_TRUE(XmlObject::RemoveFileRecord(path, 0));
  EXPECT_EQ(Read(path), "<c/>\n");
  EXPECT_FALSE(XmlObject::RemoveFileRecord(path, 1));
  // An index past the end, or a negative one, answers false without rewriting the file. Removing
  // the last record leaves an empty file.
  EXPECT_FALSE(XmlObject::RemoveFileRecord(path, -1));
  EXPECT_EQ(Read(path), "<c/>\n") << "not rewritten without a record to remove";
  ASSERT_TRUE(XmlObject::RemoveFileRecord(path, 0));
  EXPECT_EQ(Read(path), "");
}

TEST_F(XmlFileTest, ScrambledFilesRoundTrip) {
  XmlObject list("<list><entry mac='001B21A1B2C3'/><entry mac='\xC3\xA9\xE6\x97\xA5'/></list>");
  const std::string path = PathOf("list.dat");
  ASSERT_TRUE(list.SaveFile(path, true));
  std::string stored = Read(path);
  // The stored bytes do not contain the plain text. Unscrambling them gives exactly the serialized
  // form, including the non-ASCII attribute value.
  EXPECT_EQ(stored.find("entry"), std::string::npos);
  Unscramble(stored);
  EXPECT_EQ(stored, ToString(list));

  XmlObject loaded;
  ASSERT_TRUE(loaded.LoadFile(path, true));
  EXPECT_EQ(ToString(loaded), ToString(list));
  ASSERT_TRUE(loaded.LoadFile(path, true, true));
  EXPECT_EQ(loaded.Children()[0].name, "list");

  std::string records = "<a/>\n<b/>\n<c/>\n";
  Scramble(records);
  const std::string recordPath = Write("records.dat", records);
  // With the scrambled flag set, removal works on the unscrambled text and stores the result
  // scrambled again.
  ASSERT_TRUE(XmlObject::RemoveFileRecord(recordPath, 1, true));
  std::string rest = Read(recordPath);
  Unscramble(rest);
  EXPECT_EQ(rest, "<a/>\n<c/>\n");
}

TEST_F(XmlFileTest, ScrambledBytesThatComeOutNulDoNotCutTheFile) {
  // A text byte plus its key byte that wraps to 0 must still load.
  const std::string_view key = ScrambleKey();
  std::string text = "<a v='x'/>\n";
  // Choosing 256 minus the key byte at position 6 makes the sum wrap to 0 once scrambled.
  text[6] = static_cast<char>(256 - static_cast<unsigned char>(key[6 % key.size()]));
  // 0xFF would be cut from an attribute value as invalid text, so the chosen byte must not be
  // 0xFF.
  ASSERT_NE(static_cast<unsigned char>(text[6]), 255u) << "must stay a valid text byte";
  std::string scrambled = text;
  Scramble(scrambled);
  ASSERT_EQ(scrambled[6], '\0');
  XmlObject loaded;
  ASSERT_TRUE(loaded.LoadFile(Write("nul-inside.dat", scrambled), true));
  // The loader must use the file length rather than stopping at the first zero byte.
  EXPECT_EQ(loaded.GetAttribute("v"), text.substr(6, 1));
}

// While another holder keeps the write lock, a load tries ten times with nine pauses in between
// and then reads anyway. A save does the same, so the count reaches 18.
TEST_F(XmlFileTest, BusyLockIsTriedTenTimesThenTheFileIsUsedAnyway) {
  const std::string path = Write("locked.xml", "<a/>");
  {
    LockedFile holder(path, LockedFile::Mode::kReadWrite);
    ASSERT_TRUE(holder.IsOpen());
    XmlObject element;
    EXPECT_TRUE(element.LoadFile(path));
    EXPECT_EQ(g_pauses, 9);
    EXPECT_TRUE(XmlObject("<b/>").SaveFile(path));
    EXPECT_EQ(g_pauses, 18);
  }
  XmlObject element;
  EXPECT_TRUE(element.LoadFile(path));
  EXPECT_EQ(element.name, "b");
  EXPECT_EQ(g_pauses, 18) << "a free lock is taken at once";

  // Readers share the lock.
  LockedFile reader(path, LockedFile::Mode::kRead);
  // A shared read lock does not block another reader, so no pause is added.
  EXPECT_TRUE(element.LoadFile(path));
  EXPECT_EQ(g_pauses, 18);
}

}  // namespace
}  // namespace lanprobe
