// libbmapi.so through its exports, on the loopback interface and a sysroot that makes it a
// Broadcom function: handles, records, versions, result codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bmapi_loader.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::bmapi::testing {
namespace {

namespace fs = std::filesystem;
using lanprobe::testing::ScopedEnv;
using lanprobe::testing::ScopedTempDir;

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A carrier file that answers each read with the next of a list of values: a FIFO, fed by a
// thread of its own. The last value is put in place as a plain file, which every later read
// gets. `served()` counts the reads answered.
class CarrierScript {
 public:
  CarrierScript(fs::path file, std::vector<std::string> answers)
      : file_(std::move(file)), answers_(std::move(answers)) {
    fs::remove(file_);
    if (::mkfifo(file_.c_str(), 0600) != 0) return;
    writer_ = std::thread([this] { Serve(); });
  }
  ~CarrierScript() {
    stop_ = true;
    // A writer still waiting for a reader is let through, as often as it takes (bounded).
    for (int tries = 0; tries < 500 && !finished_; ++tries) {
      const int both = ::open(file_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (both >= 0) ::close(both);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (writer_.joinable()) writer_.join();
  }
  CarrierScript(const CarrierScript&) = delete;
  CarrierScript& operator=(const CarrierScript&) = delete;

  std::size_t served() const { return served_; }

 private:
  void Serve() {
    for (std::size_t i = 0; i < answers_.size(); ++i) {
      // Waits for the next reader.
      const int fifo = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fifo < 0) break;
      if (stop_) {
        ::close(fifo);
        break;
      }
      const std::string& answer = answers_[i];
      if (i + 1 == answers_.size()) {
        const fs::path plain = file_.string() + ".last";
        std::ofstream(plain) << answer;
        fs::rename(plain, file_);
      }
      // Counted before the reader can see the end of the answer and go on.
      ++served_;
      const bool written =
          ::write(fifo, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
      if (written) AwaitAnswerTaken(fifo);
      ::close(fifo);
      if (!written) break;
      if (i + 1 < answers_.size()) AwaitReaderGone();
    }
    finished_ = true;
  }

  // Once the reader has taken the answer it holds the FIFO open, and waits for its end.
  void AwaitAnswerTaken(int fifo) {
    int pending = 0;
    for (int tries = 0; tries < 5000 && !stop_; ++tries) {
      if (::ioctl(fifo, FIONREAD, &pending) != 0 || pending == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The reader sees the end of its answer only while no writer has the FIFO open, so the
  // next answer waits until it has closed. The reader is the library in this process: its
  // open descriptors say when.
  void AwaitReaderGone() {
    for (int tries = 0; tries < 5000 && !stop_ && ReaderHasItOpen(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool ReaderHasItOpen() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
      if (fs::read_symlink(entry.path(), error) == file_) return true;
    }
    return false;
  }

  fs::path file_;
  std::vector<std::string> answers_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::size_t> served_{0};
  std::thread writer_;
};

// A machine with a Broadcom function carrying "lo", an Intel one carrying "eth9" and a
// Broadcom function without an interface.
class BmapiLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(bmapi.library, nullptr) << dlerror();
    const fs::path devices = machine.path() / "sys/bus/pci/devices";
    WriteFile(devices / "0000:03:00.0/vendor", "0x14e4\n");
    WriteFile(devices / "0000:03:00.0/device", "0x1639\n");
    fs::create_directories(devices / "0000:03:00.0/net/lo");
    WriteFile(devices / "0000:00:19.0/vendor", "0x8086\n");
    fs::create_directories(devices / "0000:00:19.0/net/eth9");
    WriteFile(devices / "0000:04:00.0/vendor", "0x14e4\n");
    fs::create_directories(machine.path() / "sys/class/net/lo");
    loIndex = if_nametoindex("lo");
    ASSERT_NE(loIndex, 0u);
  }

  void SetLink(const char* carrier, const char* speed) {
    const fs::path net = machine.path() / "sys/class/net/lo";
    fs::create_directories(net);
    fs::remove(net / "carrier");
    fs::remove(net / "speed");
    if (carrier != nullptr) WriteFile(net / "carrier", carrier);
    if (speed != nullptr) WriteFile(net / "speed", speed);
  }

  LoadedBmapi bmapi;
  ScopedTempDir machine;
  ScopedEnv sysroot{"LANPROBE_SYSROOT", machine.path().c_str()};
  uint32_t loIndex = 0;
};

TEST_F(BmapiLibraryTest, ExportsEveryOperation) {
#define LANPROBE_BMAPI_EXPECT_EXPORT(ordinal, name, type) \
  EXPECT_NE(bmapi.name, nullptr) << "ordinal " << ordinal << " " #name;
  LANPROBE_BMAPI_OPERATIONS(LANPROBE_BMAPI_EXPECT_EXPORT)
#undef LANPROBE_BMAPI_EXPECT_EXPORT
  uint32_t version[3] = {9, 9, 9};
  bmapi.BmapiGetVersion(&version[0], &version[1], &version[2]);
  EXPECT_EQ(version[0], 1u);
  EXPECT_EQ(bmapi.BmapiInitialize(), kOk);
  EXPECT_EQ(bmapi.BmapiUninitialize(), kOk);
}

TEST_F(BmapiLibraryTest, HandleIsTheInterfaceIndex) {
  Handle handle = 0;
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("lo", &handle), kOk);
  EXPECT_EQ(handle, loIndex);
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("nosuchnic0", &handle), 51u);
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName(nullptr, &handle), 5u);
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("lo", nullptr), 5u);
  // This machine's "lo" is not the sysroot's when the sysroot has none.
  fs::remove_all(machine.path() / "sys/class/net/lo");
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("lo", &handle), 51u);
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("../net/lo", &handle), 51u);
  fs::create_directories(machine.path() / "sys/class/net/lo");
  // An index no interface has is an invalid handle everywhere.
  EXPECT_EQ(bmapi.BmapiInitDiag(0), 4u);
  EXPECT_EQ(bmapi.BmapiTestControlRegistersEx(0), 4u);
  EXPECT_EQ(bmapi.BmapiSuspendDriverEx(0), 4u);
  EXPECT_EQ(bmapi.BmapiInitDiag(loIndex), kOk);
  EXPECT_EQ(bmapi.BmapiUnInitDiag(loIndex), kOk);
}

TEST_F(BmapiLibraryTest, PhysicalNicsAreTheBroadcomFunctionsWithAnInterface) {
  uint32_t count = 0;
  ASSERT_EQ(bmapi.BmapiGetNumPhyNic(&count), kOk);
  ASSERT_EQ(count, 1u);
  std::vector<unsigned char> list(kPhyNicListEntrySize, 0xff);
  ASSERT_EQ(bmapi.BmapiGetAllPhyNic(list.data(), 1), kOk);
  EXPECT_EQ(Field(list, kPhyNicListHandleOffset), loIndex);
  EXPECT_EQ(bmapi.BmapiGetAllPhyNic(list.data(), 0), 3u);

  auto relation = Record(kRelationSize, kRelationVersion);
  ASSERT_EQ(bmapi.BmapiGetPhyNicRelation(loIndex, relation.data()), kOk);
  EXPECT_EQ(Field(relation, kRelationAdapterHandleOffset), loIndex);
  relation = Record(kRelationSize, kRelationVersion);
  EXPECT_EQ(bmapi.BmapiGetPhyNicRelation(loIndex + 100000, relation.data()), 11u);
  relation = Record(kRelationSize, 2);
  EXPECT_EQ(bmapi.BmapiGetPhyNicRelation(loIndex, relation.data()), 54u);
}

TEST_F(BmapiLibraryTest, PhyNicRecordCarriesTheFamily) {
  auto record = Record(kPhyNicSize, kPhyNicVersion);
  ASSERT_EQ(bmapi.BmapiGetPhyNic(loIndex, record.data()), kOk);
  EXPECT_EQ(Field(record, kPhyNicFamilyOffset), 1u);
  record = Record(kPhyNicSize, kPhyNicVersion - 1);
  EXPECT_EQ(bmapi.BmapiGetPhyNic(loIndex, record.data()), 54u);
  EXPECT_EQ(bmapi.BmapiGetPhyNic(loIndex, nullptr), 5u);
}

TEST_F(BmapiLibraryTest, NicInfoFollowsCarrierAndSpeed) {
  const struct {
    const char* carrier;
    const char* speed;
    uint32_t status;
    uint32_t code;
  } cases[] = {
      {"1\n", "1000\n", kLinkStatusUp, 3},     {"1\n", "100\n", kLinkStatusUp, 2},
      {"1\n", "10\n", kLinkStatusUp, 1},       {"1\n", "10000\n", kLinkStatusUp, 6},
      {"1\n", "-1\n", kLinkStatusUp, 0},       {"1\n", "fast\n", kLinkStatusUp, 0},
      {"1\n", nullptr, kLinkStatusUp, 0},      {"0\n", "1000\n", kLinkStatusDown, 0},
      {nullptr, "1000\n", kLinkStatusDown, 0}, {"yes\n", "1000\n", kLinkStatusDown, 0},
  };
  for (const auto& c : cases) {
    SetLink(c.carrier, c.speed);
    auto info = Record(kNicInfoSize, kNicInfoVersion);
    ASSERT_EQ(bmapi.BmapiGetBRCMNicInfoEx(loIndex, info.data()), kOk);
    EXPECT_EQ(Field(info, kNicInfoLinkStatusOffset), c.status)
        << (c.carrier ? c.carrier : "none") << (c.speed ? c.speed : "none");
    EXPECT_EQ(Field(info, kNicInfoLineSpeedOffset), c.code)
        << (c.carrier ? c.carrier : "none") << (c.speed ? c.speed : "none");
  }
  auto info = Record(kNicInfoSize, 9);
  EXPECT_EQ(bmapi.BmapiGetBRCMNicInfoEx(loIndex, info.data()), 54u);
}

TEST_F(BmapiLibraryTest, WithoutSelfTestsEveryDiagnosticIsNotAvailable) {
  // Loopback offers no self-tests, no LED and no driver information.
  std::vector<unsigned char> text(kPhyLoopbackBufferSize, 0);
  EXPECT_EQ(bmapi.BmapiTestControlRegistersEx(loIndex), 200u);
  EXPECT_EQ(bmapi.BmapiTestEEPROMEx(loIndex), 200u);
  EXPECT_EQ(bmapi.BmapiTestLoopBackEx(loIndex, 3), 200u);
  EXPECT_EQ(bmapi.BmapiTestPhyLoopBackWithData(loIndex, 1, text.data()), 200u);
  EXPECT_EQ(bmapi.BmapiTestLEDsEx(loIndex, 2), 200u);
  // Loopback types other than MAC (0), PHY (1) and external (3) are not loopbacks.
  EXPECT_EQ(bmapi.BmapiTestLoopBackEx(loIndex, 2), 5u);
  EXPECT_EQ(bmapi.BmapiTestLEDsEx(loIndex, 0), kOk);
  auto firmware = Record(kFirmwareInfoSize, kFirmwareInfoVersion);
  EXPECT_EQ(bmapi.BmapiGetFirmwareInfo(loIndex, firmware.data()), 200u);
}

// After an offline self-test the link comes back a few seconds later: resuming a driver that
// was suspended with a link returns once the link is back, so that the next test finds it.
TEST_F(BmapiLibraryTest, ResumeWaitsForTheLinkTheSuspensionSaw) {
  // The component's clock, sped up: the wait's pauses take no real time.
  ScopedEnv fast("LANPROBE_TIME_SCALE", "1000000");
  const fs::path carrier = machine.path() / "sys/class/net/lo/carrier";
  {
    CarrierScript script(carrier, {"1\n", "0\n", "0\n", "0\n", "1\n"});
    ASSERT_EQ(bmapi.BmapiSuspendDriverEx(loIndex), kOk);
    EXPECT_EQ(script.served(), 1u) << "the suspension looks at the link once";
    ASSERT_EQ(bmapi.BmapiResumeDriverEx(loIndex), kOk);
    EXPECT_EQ(script.served(), 5u) << "the resume looked until the link was back";
  }
  // A link that never comes back: the resume gives up after its wait and still succeeds.
  {
    CarrierScript script(carrier, {"1\n", "0\n"});
    ASSERT_EQ(bmapi.BmapiSuspendDriverEx(loIndex), kOk);
    EXPECT_EQ(bmapi.BmapiResumeDriverEx(loIndex), kOk);
    EXPECT_EQ(script.served(), 2u);
  }
}

TEST_F(BmapiLibraryTest, ResumeWaitsForNoLinkItDidNotSee) {
  ScopedEnv fast("LANPROBE_TIME_SCALE", "1000000");
  const fs::path carrier = machine.path() / "sys/class/net/lo/carrier";
  const struct {
    const char* what;
    std::vector<std::string> answers;
    bool suspend;
    std::size_t looks;
  } cases[] = {
      // A second look would be the resume's, which has nothing to wait for.
      {"suspended without a link", {"0\n", "0\n"}, true, 1},
      {"never suspended", {"0\n"}, false, 0},
  };
  for (const auto& c : cases) {
    CarrierScript script(carrier, c.answers);
    if (c.suspend) {
      ASSERT_EQ(bmapi.BmapiSuspendDriverEx(loIndex), kOk) << c.what;
    }
    EXPECT_EQ(bmapi.BmapiResumeDriverEx(loIndex), kOk) << c.what;
    EXPECT_EQ(script.served(), c.looks) << c.what;
  }
  // Resumed once, a suspension is over: a second resume does not wait.
  fs::remove(carrier);
  WriteFile(carrier, "1\n");
  ASSERT_EQ(bmapi.BmapiSuspendDriverEx(loIndex), kOk);
  ASSERT_EQ(bmapi.BmapiResumeDriverEx(loIndex), kOk);
  CarrierScript script(carrier, {"0\n"});
  EXPECT_EQ(bmapi.BmapiResumeDriverEx(loIndex), kOk);
  EXPECT_EQ(script.served(), 0u);
  EXPECT_EQ(bmapi.BmapiResumeDriverEx(0), 4u);
}

}  // namespace
}  // namespace lanprobe::bmapi::testing
