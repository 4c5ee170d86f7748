// Tests of hardware access: PCI configuration space from sysfs config files in a
// fixture sysroot, and memory and port access through stand-in device files.
#include "common/hardware_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/sysroot.h"
#include "support/child_process.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

class HardwareAccessTest : public ::testing::Test {
 protected:
  // The sysroot points at the temporary directory, and memory and port access go to the eight-byte
  // "mem" and four-byte "port" files there, so reads and writes can be checked against file
  // contents. TearDown puts the defaults back.
  void SetUp() override {
    SetDebugEnabled(false);
    SetSysrootForTesting(root_.path().string());
    root_.Write("mem", std::string("\x10\x20\x30\x40\x50\x60\x70\x80", 8));
    root_.Write("port", std::string("\x01\x02\x03\x04", 4));
    ResetHardwareAccessForTesting(root_.File("mem"), root_.File("port"));
  }
  void TearDown() override {
    SetDebugEnabled(false);
    SetSysrootForTesting("");
    ResetHardwareAccessForTesting();
  }

  // A function's config file holding `bytes` (sysfs gives unprivileged users 64).
  void WriteConfig(const std::string& function, const std::string& bytes) {
    // Mirrors the sysfs layout: a function such as "0000:03:00.1" gets its own directory holding a
    // config file.
    const fs::path dir = root_.path() / "sys/bus/pci/devices" / function;
    fs::create_directories(dir);
    root_.Write((dir / "config").lexically_relative(root_.path()).string(), bytes);
  }

  static std::string Header64() {
    // Only the first four bytes and the last byte are set, so reads can be checked for where the
    // data ends and the zero fill begins.
    std::string bytes(64, '\0');
    bytes[0] = '\x86', bytes[1] = '\x80', bytes[2] = '\xD3', bytes[3] = '\x10';
    bytes[63] = '\x7F';
    return bytes;
  }

  testing::ScopedTempDir root_;
};

TEST_F(HardwareAccessTest, WithoutConfigSpaceEveryOperationAnswersItsFailureValue) {
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  unsigned char buffer[4] = {};
  // No config file exists under the sysroot yet, so initialization fails and every later call
  // returns its failure value without touching the files.
  EXPECT_EQ(InitializePhysicalHardware(), 1);
  EXPECT_FALSE(DriverAvailable());
  EXPECT_EQ(DiagDriverGetPciSpace(buffer, 4, 0, 0, 0, 0), 1);
  EXPECT_EQ(DiagDriverSetPciSpace(buffer, 4, 0, 0, 0, 0), 1);
  EXPECT_FALSE(GetPhysicalMemory(0, buffer, 4));
  EXPECT_FALSE(SetPhysicalMemory(0, buffer, 4));
  EXPECT_EQ(IoportIn(0, 1), 0);
  IoportOut(0, 1, 0x55);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("driver.cpp: InitializePhysicalHardware(): Unable to open or find PCI "
                     "configuration space.  errno returned 2\n"),
            std::string::npos)
      << log;
  // Later calls report the remembered failure with code 0.
  EXPECT_NE(log.find("errno returned 0\n"), std::string::npos);
  // IoportOut wrote nothing to the port file.
  EXPECT_EQ(root_.Read("port"), std::string("\x01\x02\x03\x04", 4));
}

TEST_F(HardwareAccessTest, FirstResultIsRemembered) {
  EXPECT_FALSE(DriverAvailable());
  WriteConfig("0000:03:00.0", Header64());
  // The first answer is cached: a config file added afterwards is not seen until the access state
  // is reset.
  EXPECT_FALSE(DriverAvailable());
  ResetHardwareAccessForTesting(root_.File("mem"), root_.File("port"));
  EXPECT_TRUE(DriverAvailable());
  EXPECT_EQ(InitializePhysicalHardware(), 0);
}

TEST_F(HardwareAccessTest, ReadsConfigSpaceZeroFillingWhatTheSystemWithholds) {
  WriteConfig("0000:03:00.1", Header64());
  std::vector<unsigned char> buffer(256, 0xEE);
  // The arguments after the length are bus, device, function and register, here selecting
  // "0000:03:00.1".
  ASSERT_EQ(DiagDriverGetPciSpace(buffer.data(), 4, 3, 0, 1, 0), 0);
  EXPECT_EQ(buffer[0], 0x86);
  EXPECT_EQ(buffer[3], 0x10);
  EXPECT_EQ(buffer[4], 0xEE);  // nothing beyond the length

  // A 256-byte read from a 64-byte file succeeds, with the missing part zero-filled.
  ASSERT_EQ(DiagDriverGetPciSpace(buffer.data(), 256, 3, 0, 1, 0), 0);
  EXPECT_EQ(buffer[63], 0x7F);
  EXPECT_EQ(buffer[64], 0);
  EXPECT_EQ(buffer[255], 0);

  // A read starting at register 0x80 fails with EIO, and a function without a config file fails
  // with ENOENT.
  EXPECT_EQ(DiagDriverGetPciSpace(buffer.data(), 4, 3, 0, 1, 0x80), EIO);
  EXPECT_EQ(DiagDriverGetPciSpace(buffer.data(), 4, 3, 0, 2, 0), ENOENT);
}

// A test tree may hold anything where a config file should be. A FIFO must neither stall the
// probe nor the read: both run in a child process, which is ended if it does not finish in time.
TEST_F(HardwareAccessTest, AFifoInPlaceOfAConfigFileDoesNotBlock) {
  const fs::path fifo = root_.path() / "sys/bus/pci/devices/0000:03:00.0/config";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The call runs in a child process. No status means it did not finish within the bound, and
  // status 0 means the read was refused as it should be.
  const std::optional<int> status = testing::ExitStatusWithinBound([] {
    unsigned char buffer[2] = {};
    return DiagDriverGetPciSpace(buffer, sizeof buffer, 3, 0, 0, 0) != 0 ? 0 : 1;
  });
  ASSERT_TRUE(status.has_value()) << "reading a FIFO blocked";
  EXPECT_EQ(*status, 0) << "a FIFO read as configuration space";
}

TEST_F(HardwareAccessTest, TransfersAboveTheLimitAreRefusedWithTheirLogLine) {
  WriteConfig("0000:00:1f.6", Header64());
  SetDebugEnabled(true);
  std::vector<unsigned char> buffer(257, 0);
  ::testing::internal::CaptureStderr();
  // 257 bytes exceed the 256-byte limit, so both calls return 1 before touching the file, which
  // keeps its original contents.
  EXPECT_EQ(DiagDriverGetPciSpace(buffer.data(), 257, 0, 0x1F, 6, 0), 1);
  EXPECT_EQ(DiagDriverSetPciSpace(buffer.data(), 257, 0, 0x1F, 6, 0), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "DiagDriverGetPciSpace trying to write too big a buffer\n"
            "DiagDriverSetPciSpace trying to write too big a buffer\n");
  EXPECT_EQ(root_.Read("sys/bus/pci/devices/0000:00:1f.6/config"), Header64());
}

TEST_F(HardwareAccessTest, WritesConfigSpaceAtTheRegister) {
  WriteConfig("0000:00:1f.6", Header64());
  const unsigned char bytes[2] = {0x06, 0x04};
  // Two bytes written at register 4 are read back from the same place.
  ASSERT_EQ(DiagDriverSetPciSpace(bytes, 2, 0, 0x1F, 6, 4), 0);
  unsigned char back[2] = {};
  ASSERT_EQ(DiagDriverGetPciSpace(back, 2, 0, 0x1F, 6, 4), 0);
  EXPECT_EQ(back[0], 0x06);
  EXPECT_EQ(back[1], 0x04);
}

TEST_F(HardwareAccessTest, PhysicalMemoryAndPortsGoThroughTheirDevices) {
  WriteConfig("0000:03:00.0", Header64());
  unsigned char bytes[4] = {};
  // Memory offsets map directly to file offsets: the four bytes from offset 2 are 0x30 to 0x60,
  // and the two bytes at offset 6 replace the last two.
  ASSERT_TRUE(GetPhysicalMemory(2, bytes, 4));
  EXPECT_EQ(bytes[0], 0x30);
  EXPECT_EQ(bytes[3], 0x60);
  const unsigned char value[2] = {0xAB, 0xCD};
  ASSERT_TRUE(SetPhysicalMemory(6, value, 2));
  EXPECT_EQ(root_.Read("mem"), std::string("\x10\x20\x30\x40\x50\x60\xAB\xCD", 8));

  EXPECT_EQ(IoportIn(2, 1), 0x04);
  IoportOut(0, 1, 0x99);
  EXPECT_EQ(root_.Read("port"), std::string("\x01\x99\x03\x04", 4));
}

TEST_F(HardwareAccessTest, MemoryFailureRaisesWithTheTextAlsoOnStandardError) {
  WriteConfig("0000:03:00.0", Header64());
  unsigned char bytes[4] = {};
  ::testing::internal::CaptureStderr();
  try {
    // Debug output is off here, yet the failure text reaches standard error as well as the error's
    // seed.
    GetPhysicalMemory(0x1000, bytes, 4);  // past the end of the stand-in
    ADD_FAILURE() << "no error raised";
  } catch (const MdaError& error) {
    EXPECT_EQ(error.Seed(), "dvmGetPhysicalByte: addr:0x1000 Return=0 lastError=5\n");
  }
  // A three-byte write at offset 0 also raises, with its own log line.
  EXPECT_THROW(SetPhysicalMemory(0, bytes, 3), MdaError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "dvmGetPhysicalByte: addr:0x1000 Return=0 lastError=5\n"
            "dvmSetPhysicalByte: addr:0x0 Return=-1 lastError=22\n");
}

TEST_F(HardwareAccessTest, PortFailureAnswersZeroAndLogs) {
  WriteConfig("0000:03:00.0", Header64());
  // The port file named here does not exist, so the read fails.
  ResetHardwareAccessForTesting(root_.File("mem"), root_.File("no-port"));
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  // A failed port read returns 0 and logs the pread failure.
  EXPECT_EQ(IoportIn(0x60, 4), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("portio.cpp: IoportIn(): pread(" + root_.File("no-port") +
                     "...) failure. Return = 2\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace lanprobe
