// BMAPI through the scripted stand-in library: diagnostics, handle lookup and firmware revisions.
#include "tc/network/management_library/bmapi.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/management_library/bmapi_error_text.h"
#include "tc/network/management_library/bmapi_library.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

using Lines = std::vector<std::string>;

// A classic adapter eth0 = handle 7 with an active gigabit link.
constexpr const char* kClassic = "adapter eth0 7\nu32 51 8 1\nu32 77 92 4\nu32 77 84 3\n";
// A 5706-family adapter eth0 = handle 7, served by physical NIC 100.
constexpr const char* k5706 =
    "adapter eth0 7\nu32 51 8 4\nphynic 99 3\nphynic 100 7\nu32 77 92 4\nu32 77 84 3\n";
// The same as kClassic except for family value 5, which FamilyPredicates treats as the 57710
// family.
constexpr const char* k57710 = "adapter eth0 7\nu32 51 8 5\nu32 77 92 4\nu32 77 84 3\n";

// Builds the expected log of a polling loop, for example 31 identical link polls.
Lines Repeated(const std::string& line, int times) {
  return Lines(times, line);
}
// Concatenates the parts in the given order.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Sets the clock speed to 1e6 for each test and back to 1 in TearDown, so later tests see the
// normal setting.
class BmapiTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClockSpeed(1e6); }
  void TearDown() override { SetClockSpeed(1); }

  void Script(const std::string& text) { dir_.Write("script", text); }
  /// The calls logged so far, without the handle lookups and family queries (43, 51, 90),
  /// which the lookup tests check on their own.
  Lines Calls(bool all = false) const {
    std::istringstream in(dir_.Read("log"));
    Lines lines;
    for (std::string line; std::getline(in, line);) {
      // rfind(prefix, 0) == 0 is a starts-with test. The trailing space keeps a line such as "430
      // ..." from being dropped as "43".
      if (!all &&
          (line.rfind("43 ", 0) == 0 || line.rfind("51 ", 0) == 0 || line.rfind("90 ", 0) == 0)) {
        continue;
      }
      lines.push_back(line);
    }
    return lines;
  }
  // Vendor 14E4 with device 1639 is not on the exclusion list. The revisions start as "-before"
  // values, so the firmware tests can see which ones were overwritten.
  NetworkDevice Device(const char* vendor = "14E4", const char* device = "1639") {
    NetworkDevice adapter("eth0");
    adapter.setInterfaceId("eth0");
    adapter.setVendorId(vendor);
    adapter.setDeviceId(device);
    adapter.setFirmwareRevision("fw-before");
    adapter.setPxeRevision("pxe-before");
    adapter.setAsfRevision("asf-before");
    return adapter;
  }

  testing::ScopedTempDir dir_;
  // Read once per process: every test of this binary loads the stand-in.
  testing::ScopedEnv library_{"LANPROBE_BMAPI_LIBRARY", LANPROBE_BMAPI_STANDIN};
  // dir_ is declared above these members, so it is constructed first and its file paths exist when
  // the variables are set.
  testing::ScopedEnv script_{"BMAPI_STANDIN_SCRIPT", dir_.File("script").c_str()};
  testing::ScopedEnv log_{"BMAPI_STANDIN_LOG", dir_.File("log").c_str()};
};

// Known codes return the library's own text, double spaces included. Gaps such as 132 and 150, as
// well as out-of-range codes, return "Undefined".
TEST(BmapiErrorTextTest, QuotesTheLibraryTextsAndUndefinedForUnknownCodes) {
  const struct {
    bmapi::ResultCode code;
    const char* text;
  } cases[] = {
      {0, "BMAPI OK"},
      {42,
       "Applications submit  duplicate physical NIC in  team configuration when  calling "
       "BmapiApplyLBFOCfg"},
      {83, "ASF TXCPU event failed  ASF poll timer failed"},
      {131, "the driver is not supported"},
      {132, "Undefined"},
      {150, "Undefined"},
      {200, "the requested feature is not available for the device"},
      {228, "invalid ASF mailbox number"},
      {0xFFFFFFFF, "Undefined"},
  };
  // Streams the code so that a failing row can be identified.
  for (const auto& row : cases) EXPECT_EQ(BmapiErrorText(row.code), row.text) << row.code;
}

TEST(BmapiLibraryTest, AMissingLibraryOrEntryPointIsAnMdaError) {
  try {
    LoadBmapiLibrary("/nonexistent/libbmapi.so");
    FAIL();
  } catch (const MdaError& failure) {
    EXPECT_EQ(failure.Caption(), "Could not load BMAPI");
    EXPECT_NE(failure.Detail().find("/nonexistent/libbmapi.so"), std::string::npos);
  }
  try {
    LoadBmapiLibrary(LANPROBE_FAILING_SUMMARY);
    FAIL();
  } catch (const MdaError& failure) {
    EXPECT_NE(failure.Detail().find("lacks BmapiGetVersion (ordinal 1)"), std::string::npos);
  }
  EXPECT_NO_THROW(LoadBmapiLibrary(LANPROBE_BMAPI_STANDIN));
}

// One diagnostic run: the script, the test number and value passed in, the expected call log
// without lookups, the expected failure caption and detail, and the value afterwards.
struct DiagnosticCase {
  const char* name;
  std::string script;
  uint16_t testNumber;
  uint16_t valueIn;
  Lines calls;
  const char* caption;  // nullptr: the diagnostic passes
  const char* detail;
  uint16_t valueOut;
};

// ResumeDriver: resume, then poll until the link is up (once here, the link being up).
const Lines kResumeWait = {"64 7", "77 7 v10"};

// In every row the adapter's handle is 7, and the 5706 row also runs on handle 100, its physical
// NIC. As the row names show, a failure after the first call still reaches the closing call.
TEST_F(BmapiTest, DiagnosticsPrepareRunAndRestoreTheAdapter) {
  const std::string classic = kClassic;
  const DiagnosticCase cases[] = {
      {"register test suspends and resumes",
       classic,
       0,
       0,
       {"47 7", "63 7", "55 7", "64 7", "48 7"},
       nullptr,
       "",
       0},
      {"eeprom test leaves the driver running",
       classic,
       2,
       0,
       {"47 7", "57 7", "48 7"},
       nullptr,
       "",
       0},
      {"failed test still resumes",
       classic + "result 55 65\n",
       0,
       0,
       {"47 7", "63 7", "55 7", "64 7", "48 7"},
       "Register test failed",
       "Register test failed",
       0},
      {"uninit diag after failed init diag",
       classic + "result 47 21\n",
       0,
       0,
       {"47 7", "48 7"},
       "Could not initialize BMAPI diag",
       "DeviceIoControl() failed",
       0},
      {"failed suspend resumes nothing",
       classic + "result 63 61\n",
       3,
       0,
       {"47 7", "63 7", "48 7"},
       "Unable to suspend driver",
       "Failed to suspend driver  or NIC",
       0},
      {"failed resume falls back to the waiting resume", classic + "result 64 74\n", 4, 0,
       Join({{"47 7", "63 7", "59 7", "64 7"}, kResumeWait, {"48 7"}}), nullptr, "", 0},
      {"external loopback type 0 after a resume", classic, 5, 0,
       Join({{"47 7"}, kResumeWait, {"60 7 0", "48 7"}}), nullptr, "", 0},
      {"loopback type 3", classic, 7, 0, Join({{"47 7"}, kResumeWait, {"60 7 3", "48 7"}}), nullptr,
       "", 0},
      {"classic phy loopback", classic, 6, 0, Join({{"47 7"}, kResumeWait, {"60 7 1", "48 7"}}),
       nullptr, "", 0},
      {"57710 phy loopback", k57710, 6, 0, Join({{"47 7"}, kResumeWait, {"60 7 1", "48 7"}}),
       nullptr, "", 0},
      {"5706 phy loopback with its buffer on the physical NIC",
       k5706,
       6,
       0,
       {"4 preset0", "5 2", "47 100", "63 100",
        "24 100 1 String Passed to the Phy LoopBack Test |zeros", "64 100", "48 100"},
       nullptr,
       "",
       0},
      {"every loopback failure reads the same", classic + "result 60 78\n", 5, 0,
       Join({{"47 7"}, kResumeWait, {"60 7 0", "48 7"}}), "Loopback test failed",
       "loopback test failed", 0},
      {"led blink count",
       classic,
       9,
       5,
       {"47 7", "63 7", "62 7 5", "64 7", "48 7"},
       nullptr,
       "",
       5},
      {"unknown code",
       classic + "result 61 150\n",
       8,
       0,
       {"47 7", "63 7", "61 7", "64 7", "48 7"},
       "CPU test failed",
       "Undefined",
       0},
      {"link up", classic, 11, 0, Join({{"47 7"}, kResumeWait, {"77 7 v10", "48 7"}}), nullptr, "",
       0},
      {"no link", classic + "u32 77 92 5\n", 11, 0,
       Join({{"47 7", "64 7"}, Repeated("77 7 v10", 31), {"48 7"}}),
       "Did not detect an active link", "", 0},
      {"speed 100", classic + "u32 77 84 2\n", 13, 0,
       Join({{"47 7"}, kResumeWait, {"77 7 v10", "48 7"}}), nullptr, "", 100},
      {"speed 10G", classic + "u32 77 84 6\n", 13, 0,
       Join({{"47 7"}, kResumeWait, {"77 7 v10", "48 7"}}), nullptr, "", 10000},
      {"speed beyond 16 bits", classic + "u32 77 84 12\n", 13, 0,
       Join({{"47 7"}, kResumeWait, {"77 7 v10", "48 7"}}), nullptr, "", 65535},
      {"undocumented speed", classic + "u32 77 84 255\n", 13, 0,
       Join({{"47 7"}, kResumeWait, {"77 7 v10", "48 7"}}), nullptr, "", 0},
      {"no speed", classic + "u32 77 84 0\n", 13, 0,
       Join({{"47 7", "64 7"}, Repeated("77 7 v10", 31), {"48 7"}}), "Unable to detect link speed",
       "", 0},
      {"nic information refused", classic + "result 77 20\n", 13, 0,
       Join({{"47 7", "64 7"}, Repeated("77 7 v10", 31), {"48 7"}}),
       "Unable to get nic physical characteristics", "Driver is not loaded", 0},
      {"unsupported test number passes", classic, 99, 0, {"47 7", "48 7"}, nullptr, "", 0},
  };
  for (const DiagnosticCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The log is cleared so each row compares only its own calls.
    dir_.Write("log", "");
    Script(row.script);
    NetworkDevice adapter = Device();
    BMAPI bmapi(&adapter);
    uint16_t value = row.valueIn;
    try {
      // The value is both input and output. The LED row passes 5 and gets 5 back. The speed rows
      // get 100 and 10000, 65535 when the speed does not fit 16 bits, and 0 for an undocumented
      // code.
      bmapi.RunDiagnostics(row.testNumber, &value);
      EXPECT_EQ(row.caption, nullptr);
    } catch (const MdaError& failure) {
      ASSERT_NE(row.caption, nullptr) << failure.Caption();
      EXPECT_EQ(failure.Caption(), row.caption);
      EXPECT_EQ(failure.Detail(), row.detail);
      // Diagnostic failures carry no seed.
      EXPECT_EQ(failure.Seed(), "");
    }
    EXPECT_EQ(Calls(), row.calls);
    EXPECT_EQ(value, row.valueOut);
  }
}

// For the 5706 family, the handle returned is that of the physical NIC serving the adapter (100),
// not the adapter's own handle 7. The physical NICs are queried in script order until one serves
// handle 7.
TEST_F(BmapiTest, HandleLookupSearchesThePhysicalNicsOfThe5706Family) {
  Script(k5706);
  bmapi::Handle handle = 0;
  GetBmapiHandle("eth0", &handle);
  EXPECT_EQ(handle, 100u);
  EXPECT_EQ(Calls(true),
            (Lines{"43 eth0", "51 7 v14", "4 preset0", "5 2", "90 99 v3", "90 100 v3"}));

  // No physical NIC serves the adapter.
  Script("adapter eth0 7\nu32 51 8 101\nphynic 99 3\n");
  // Family 101 also counts as 5706, but the only physical NIC listed serves handle 3, so the
  // lookup fails.
  try {
    GetBmapiHandle("eth0", &handle);
    FAIL();
  } catch (const MdaError& failure) {
    EXPECT_EQ(failure.Caption(), "Could not get device handle using BMAPI");
    EXPECT_EQ(failure.Detail(), "BMAPI_FIND_DEVICE_FAILED");
  }

  // A diagnostic whose lookup fails opens nothing.
  dir_.Write("log", "");
  // The lookup call itself fails here, so the detail is that call's error text.
  Script("result 43 51\n");
  NetworkDevice adapter = Device();
  BMAPI bmapi(&adapter);
  uint16_t value = 0;
  try {
    bmapi.RunDiagnostics(0, &value);
    FAIL();
  } catch (const MdaError& failure) {
    EXPECT_EQ(failure.Caption(), "Could not get device handle using BMAPI");
    EXPECT_EQ(failure.Detail(), "NIC not found");
  }
  // Only the lookup was logged: nothing was opened, so nothing needed closing.
  EXPECT_EQ(Calls(true), Lines{"43 eth0"});
}

// Families 4 and 101 are 5706, family 5 is 57710, and the others are neither. When the family
// query fails, the 5706 predicate returns false while the 57710 predicate throws.
TEST_F(BmapiTest, FamilyPredicates) {
  const struct {
    const char* family;
    bool is5706;
    bool is57710;
  } cases[] = {{"4", true, false}, {"101", true, false}, {"5", false, true}, {"1", false, false}};
  for (const auto& row : cases) {
    Script(std::string("u32 51 8 ") + row.family + "\n");
    EXPECT_EQ(IsBmapi5706Family(7), row.is5706) << row.family;
    EXPECT_EQ(IsBmapi57710Family(7), row.is57710) << row.family;
  }
  Script("u32 51 8 4\nresult 51 4\n");
  EXPECT_FALSE(IsBmapi5706Family(7));
  EXPECT_THROW(IsBmapi57710Family(7), MdaError);
}

// A successful pair logs the library's first three calls in order. When Initialize fails on the
// second call, Uninitialize still does not throw, even though the script fails the third call too.
TEST_F(BmapiTest, InitializeAndUninitialize) {
  Script("version 1 2 3\n");
  NetworkDevice adapter = Device();
  BMAPI bmapi(&adapter);
  bmapi.Initialize();
  bmapi.Uninitialize();
  EXPECT_EQ(Calls(), (Lines{"1", "2", "3"}));
  Script("result 2 18\nresult 3 4\n");
  try {
    bmapi.Initialize();
    FAIL();
  } catch (const MdaError& failure) {
    EXPECT_EQ(failure.Caption(), "Could not initialize BMAPI");
    EXPECT_EQ(failure.Detail(), "Load external help library failed");
  }
  EXPECT_NO_THROW(bmapi.Uninitialize());
}

// One firmware query: the script, the adapter's ids, and the revisions expected afterwards.
struct FirmwareCase {
  const char* name;
  std::string script;
  const char* vendor;
  const char* device;
  const char* firmware;
  const char* pxe;
  const char* asf;
};

// A PXE text containing a control byte becomes "unavailable", and an empty one stays empty. A
// failed firmware query keeps the old firmware and PXE values but still sets ASF. A failed resume
// or initialize, an excluded device or another vendor leaves all three unchanged. The 57710 row
// has a lowercase vendor id and still gets its revisions.
TEST_F(BmapiTest, FirmwareRevisionsByFamily) {
  const std::string asf = "str 52 1576 asf 2.1\n";
  const std::string classic = std::string(kClassic) + asf;
  const FirmwareCase cases[] = {
      {"classic", classic + "str 65 516 7.10.4\nstr 65 532 pxe 1.1\n", "14E4", "1639", "7.10.4",
       "pxe 1.1", "asf 2.1"},
      {"classic pxe with a control byte", classic + "str 65 516 7.10.4\nstr 65 532 pxe\\x01\n",
       "14E4", "1639", "7.10.4", "unavailable", "asf 2.1"},
      {"classic empty pxe passes", classic + "str 65 516 7.10.4\n", "14E4", "1639", "7.10.4", "",
       "asf 2.1"},
      {"57710 second word of boot code 1",
       std::string(k57710) + asf + "str 116 4 bc 7.8.9\nstr 116 36 pxe 3.0\n", "14e4", "164E",
       "7.8.9", "pxe 3.0", "asf 2.1"},
      {"5706 on the physical NIC", std::string(k5706) + "str 104 4 bc 5.0.1\nstr 104 36 p\\x7f\n",
       "14E4", "164A", "5.0.1", "unavailable", ""},
      {"firmware query fails", classic + "result 65 59\n", "14E4", "1639", "fw-before",
       "pxe-before", "asf 2.1"},
      {"resume fails: nothing set", classic + "str 65 516 7.10.4\nresult 64 74\n", "14E4", "1639",
       "fw-before", "pxe-before", "asf-before"},
      {"initialize fails: nothing set", classic + "result 2 9\n", "14E4", "1639", "fw-before",
       "pxe-before", "asf-before"},
      {"excluded device", classic + "str 65 516 7.10.4\n", "14E4", "16AA", "fw-before",
       "pxe-before", "asf-before"},
      {"not Broadcom", classic + "str 65 516 7.10.4\n", "8086", "16AA", "fw-before", "pxe-before",
       "asf-before"},
  };
  for (const FirmwareCase& row : cases) {
    SCOPED_TRACE(row.name);
    Script(row.script);
    NetworkDevice adapter = Device(row.vendor, row.device);
    AddBroadcomFirmwareInfo(adapter);
    EXPECT_EQ(adapter.firmwareRevision(), row.firmware);
    EXPECT_EQ(adapter.pxeRevision(), row.pxe);
    EXPECT_EQ(adapter.asfRevision(), row.asf);
  }
}

// The library is opened by the first two calls and closed by the last. Every device query between
// them goes to the physical NIC's handle 100.
TEST_F(BmapiTest, FirmwareQueriesUseTheRecordVersionsAndCloseTheLibrary) {
  Script(std::string(k5706));
  NetworkDevice adapter = Device();
  AddBroadcomFirmwareInfo(adapter);
  EXPECT_EQ(Calls(), (Lines{"1", "2", "4 preset0", "5 2", "47 100", "64 100", "104 100 v5",
                            "52 100", "48 100", "3"}));
}

// The debug log is the only record of the library's raw results: its lines are checked whole.
TEST_F(BmapiTest, TracesEachStepInTheDebugLog) {
  SetDebugEnabled(true);
  Script(std::string(kClassic) + "result 55 65\n");
  NetworkDevice adapter = Device();
  BMAPI bmapi(&adapter);
  uint16_t value = 0;
  ::testing::internal::CaptureStderr();
  // The trace stops at the failing call and shows its raw code, 65.
  EXPECT_THROW(bmapi.RunDiagnostics(0, &value), MdaError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Hello from BMAPI::RunDiagnostics()\n"
            "BmapiGetHandleByServiceName() succeeded\n"
            "BmapiInitDiag() succeeded\n"
            "Hello from BMAPI::SuspendDriver()\n"
            "BmapiSuspendDriverEx() succeeded\n"
            "About to make test specific calls\n"
            "BmapiTestControlRegistersEx() failed 65\n");

  // The PXE record contains a control byte, so the trace shows the fixup passes that follow its
  // raw text.
  Script(std::string(k57710) + "version 9 8 7\nstr 116 4 bc 7.8.9\nstr 116 36 p\\x01x\n");
  ::testing::internal::CaptureStderr();
  AddBroadcomFirmwareInfo(adapter);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  // Switched off before comparing, because this fixture's TearDown does not reset debug logging.
  SetDebugEnabled(false);
  EXPECT_EQ(trace,
            "Hello from BMAPI::AddBmapiInfo()\n"
            "BMAPI version 9.8.7\n"
            "BmapiGetHandleByServiceName() succeeded\n"
            "BmapiGetPhyNic() was successful\n"
            "BmapiGet57710FwInfo() successful, Boot Code1 rev = bc 7.8.9\n"
            "BmapiGet57710FwInfo() successful, Boot Code2' rev = \n"
            "BmapiGet57710FwInfo() successful, pxe code rev = p\x01x\n"
            "-->FIXUP BmapiGet57710FwInfo() successful, pxe code rev = p\x01x\n"
            "-->FIXUP2 BmapiGet57710FwInfo() character count = 2, rev_size = 3\n"
            "BmapiGetASFTable() successful, fwrev = \n");
}

// The comparison is exact: lowercase variants of a listed id are not excluded, and neither is a
// listed device id under another vendor.
TEST(BmapiExclusionTest, ExactVendorAndDeviceStrings) {
  const struct {
    const char* vendor;
    const char* device;
    bool excluded;
  } cases[] = {{"14E4", "1678", true},  {"14E4", "1679", true},  {"14E4", "165A", true},
               {"14E4", "165B", true},  {"14E4", "163A", true},  {"14E4", "16AA", true},
               {"14E4", "1648", true},  {"14E4", "16aa", false}, {"14e4", "16AA", false},
               {"14E4", "1639", false}, {"8086", "1678", false}};
  for (const auto& row : cases) {
    NetworkDevice adapter("eth0");
    adapter.setVendorId(row.vendor);
    adapter.setDeviceId(row.device);
    EXPECT_EQ(IsExcludedBroadcomDevice(adapter), row.excluded) << row.vendor << ":" << row.device;
  }
}

}  // namespace
}  // namespace lanprobe
