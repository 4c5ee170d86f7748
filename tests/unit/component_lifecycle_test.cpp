// Tests of the process-wide component's lifecycle: restoring, saving, arguments.
#include "interface/component_lifecycle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "support/fifo_wait.h"
#include "support/scoped_temp_dir.h"
#include "support/scripted_check.h"

namespace lanprobe {
namespace {

using testing::PlainDevice;

// Each test ends by tearing down the process-wide component with no argument and switching the
// debug log off, so every test starts with no current component and logging off.
class ComponentLifecycleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    UninitializeComponent(nullptr);
    SetDebugEnabled(false);
  }
  std::vector<std::string> DeviceNames() const {
    std::vector<std::string> names;
    // Names come out in the order the component's device set iterates them, so comparing this
    // vector checks the set's order as well as its contents.
    for (const auto& [name, device] : CurrentComponent()->devices()) names.push_back(name);
    return names;
  }
  // Wraps the attributes in a self-closing init element, so Argument("component='x'") gives "<init
  // component='x'/>".
  std::string Argument(const std::string& attributes) const { return "<init " + attributes + "/>"; }

  // Files such as "saved.bin" are named by relative path in the component arguments and are read
  // back through dir_, so both names must refer to the same file.
  testing::ScopedTempDir dir_{true};
};

// eth10 is inserted before eth2, yet eth2 comes first after the restore: the restored set uses
// natural name order, not insertion order.
TEST_F(ComponentLifecycleTest, SavedComponentComesBackWithDevicesAndName) {
  InitializeComponent(Argument("component='nic.so'").c_str());
  ASSERT_NE(CurrentComponent(), nullptr);
  for (const char* name : {"eth10", "eth2"}) {
    auto device = std::make_unique<PlainDevice>(name);
    device->setCaption(std::string("Caption of ") + name);
    CurrentComponent()->devices().Insert(std::move(device));
  }
  // Uninitializing with a persistentFilename saves the component before dropping it, which is why
  // saved.bin must exist afterwards.
  UninitializeComponent(Argument("persistentFilename='saved.bin'").c_str());
  EXPECT_EQ(CurrentComponent(), nullptr);
  ASSERT_TRUE(std::filesystem::exists("saved.bin"));

  InitializeComponent(Argument("persistentFilename='saved.bin' component='nic.so'").c_str());
  ASSERT_NE(CurrentComponent(), nullptr);
  EXPECT_STREQ(CurrentComponent()->ClassName(), "NetworkTestComponent");
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"eth2", "eth10"}));
  EXPECT_EQ(CurrentComponent()->findDevice("eth10")->caption(), "Caption of eth10");
  EXPECT_STREQ(CurrentComponent()->findDevice("eth2")->ClassName(), "PlainDevice");
  EXPECT_EQ(CurrentComponent()->componentName(), "nic.so");
}

// A second InitializeComponent replaces the first component. The new one has no devices and takes
// the new name, and nothing is saved to the first call's persistentFilename.
TEST_F(ComponentLifecycleTest, InitializeTwiceDiscardsTheFirstWithoutSaving) {
  InitializeComponent(Argument("persistentFilename='saved.bin'").c_str());
  CurrentComponent()->devices().Insert(std::make_unique<PlainDevice>("eth0"));
  InitializeComponent(Argument("component='second'").c_str());
  EXPECT_EQ(CurrentComponent()->devices().Size(), 0u);
  EXPECT_EQ(CurrentComponent()->componentName(), "second");
  EXPECT_FALSE(std::filesystem::exists("saved.bin"));
}

TEST_F(ComponentLifecycleTest, UnreadableSavedFilesGiveANewComponent) {
  InitializeComponent(Argument("component='x'").c_str());
  CurrentComponent()->devices().Insert(std::make_unique<PlainDevice>("eth0"));
  UninitializeComponent(Argument("persistentFilename='saved.bin'").c_str());
  // This is a valid save holding one device; every broken variant below is derived from it.
  const std::string whole = dir_.Read("saved.bin");
  ASSERT_GT(whole.size(), 10u);

  // Every truncation, and a few corruptions, must be refused cleanly.
  std::vector<std::string> broken;
  // Every prefix, from empty to one byte short of the whole file, is tried, so reading runs out at
  // each possible point once.
  for (size_t length = 0; length < whole.size(); ++length)
    broken.push_back(whole.substr(0, length));
  std::string badTag = whole;
  badTag[0] = 7;
  broken.push_back(badTag);
  std::string hugeLength = whole;
  hugeLength[5] = '\xff', hugeLength[6] = '\xff', hugeLength[7] = '\xff', hugeLength[8] = '\x7f';
  broken.push_back(hugeLength);

  // Each broken file must still leave a new component with no devices. Streaming content.size()
  // identifies the variant that failed.
  for (const std::string& content : broken) {
    dir_.Write("saved.bin", content);
    InitializeComponent(Argument("persistentFilename='saved.bin'").c_str());
    ASSERT_NE(CurrentComponent(), nullptr) << content.size();
    EXPECT_EQ(CurrentComponent()->devices().Size(), 0u) << content.size();
  }
}

// A FIFO and a directory are both tried as the saved file. Initializing must not block on either
// name and must yield a default NetworkTestComponent with no devices.
TEST_F(ComponentLifecycleTest, ASavedFileThatIsNoRegularFileGivesANewComponentWithoutWaiting) {
  // A FIFO nobody writes to would hold a blocking open or read for ever.
  ASSERT_EQ(::mkfifo("saved.fifo", 0600), 0);
  std::filesystem::create_directory("saved.dir");
  for (const char* name : {"saved.fifo", "saved.dir"}) {
    SCOPED_TRACE(name);
    const std::string argument = Argument(std::string("persistentFilename='") + name + "'");
    EXPECT_TRUE(testing::FinishesWithoutWaitingOn(
        name, [&argument] { InitializeComponent(argument.c_str()); }));
    ASSERT_NE(CurrentComponent(), nullptr);
    EXPECT_STREQ(CurrentComponent()->ClassName(), "NetworkTestComponent");
    EXPECT_EQ(CurrentComponent()->devices().Size(), 0u);
  }
}

// Saving to a FIFO must return without blocking and must still drop the component. The FIFO must
// remain a FIFO and must not be replaced by a regular file.
TEST_F(ComponentLifecycleTest, SavingToSomethingOtherThanARegularFileNeitherWaitsNorWrites) {
  ASSERT_EQ(::mkfifo("saved.fifo", 0600), 0);
  InitializeComponent(nullptr);
  const std::string argument = Argument("persistentFilename='saved.fifo'");
  EXPECT_TRUE(testing::FinishesWithoutWaitingOn(
      "saved.fifo", [&argument] { UninitializeComponent(argument.c_str()); }));
  EXPECT_EQ(CurrentComponent(), nullptr);
  EXPECT_EQ(std::filesystem::status("saved.fifo").type(), std::filesystem::file_type::fifo);
}

TEST_F(ComponentLifecycleTest, ALinkToADeviceTurnedDownAsADuplicateNeverLeadsToAFreedObject) {
  std::string bytes;
  // Appends value as size little-endian bytes, so number(2, 4) appends 02 00 00 00.
  const auto number = [&](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // Writes a four-byte length before the bytes, so text("") appends four zero bytes.
  const auto text = [&](const std::string& value) {
    number(value.size(), 4);
    bytes += value;
  };
  const auto newObject = [&](uint32_t index, const std::string& className) {
    bytes += '\3';
    number(index, 4);
    text(className);
    number(0, 4);  // version
  };
  newObject(0, "NetworkTestComponent");
  number(2, 8);  // two devices of the same (empty) name: the second is turned down
  newObject(1, "SearchDevice");
  newObject(2, "SearchDevice");
  text("");  // component name
  text("");  // summary: name, value, then a parent link to the turned-down device
  text("");
  bytes += '\1';
  number(2, 4);
  dir_.Write("saved.bin", bytes);
  // The link is refused as no parent of the summary; before, it was followed into freed memory.
  EXPECT_EQ(RestoreComponent("saved.bin"), nullptr);
}

// An unclosed element, plain text, an empty string and a null pointer each still yield a
// component, with an empty component name.
TEST_F(ComponentLifecycleTest, MalformedOrMissingArgumentsReadAsNoAttributes) {
  for (const char* argument :
       {"<init component='x'", "not xml", "", static_cast<const char*>(nullptr)}) {
    InitializeComponent(argument);
    ASSERT_NE(CurrentComponent(), nullptr);
    EXPECT_EQ(CurrentComponent()->componentName(), "");
  }
}

// Only the exact value "1" switches the log on. "true", "yes", "0" and an empty value all leave it
// off.
TEST_F(ComponentLifecycleTest, OnlyDebugEnabledOneSwitchesTheLogOn) {
  for (const char* value : {"true", "yes", "0", ""}) {
    InitializeComponent(Argument(std::string("debugEnabled='") + value + "'").c_str());
    EXPECT_FALSE(IsDebugEnabled()) << value;
  }
  InitializeComponent(Argument("debugEnabled='1'").c_str());
  EXPECT_TRUE(IsDebugEnabled());
}

}  // namespace
}  // namespace lanprobe
