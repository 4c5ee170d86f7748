// The management library's mapping: driver → family, speed → code, firmware texts split per
// driver, self-test names matched to diagnostics, and which slots count as a pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_mapping.h"
#include "firmware_versions.h"
#include "self_test_table.h"

namespace lanprobe::bmapi {
namespace {

// Only the exact names bnx2 and bnx2x get their own families, 4 and 5. Every other driver gets
// kFamilyClassic, including a longer name, an upper-case name, other drivers and the empty name.
TEST(BmapiMapping, FamilyFollowsTheDriver) {
  EXPECT_EQ(FamilyFromDriver("bnx2"), 4u);
  EXPECT_EQ(FamilyFromDriver("bnx2x"), 5u);
  for (const char* driver : {"tg3", "bnxt_en", "e1000e", "veth", "", "bnx2xx", "BNX2"}) {
    EXPECT_EQ(FamilyFromDriver(driver), kFamilyClassic) << driver;
  }
}

// A driver is one row, found by its exact name; every other driver falls to the last row.
TEST(BmapiMapping, EachDriverIsOneRow) {
  // The table ends with an empty-named row. DriverRowOf must return each row when given that row's
  // own name, so no name may repeat, and the empty name must reach the final row. Every row must
  // also supply a firmware splitter and a self-test name table.
  const auto rows = DriverRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows.back().driver.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(rows[i].driver));
    EXPECT_EQ(&DriverRowOf(rows[i].driver), &rows[i]);
    EXPECT_NE(rows[i].splitFirmware, nullptr);
    EXPECT_NE(rows[i].selfTestNames, nullptr);
  }
  // Matching is case-sensitive, so BNX2 falls to the final row.
  EXPECT_EQ(&DriverRowOf("BNX2"), &rows.back());
}

TEST(BmapiMapping, LineSpeedCodes) {
  const struct {
    long long speed;
    uint32_t code;
  } cases[] = {{-1, 0},      {0, 0},       {10, 1},     {100, 2},
               {1000, 3},    {2500, 4},    {10000, 6},  {25000, 8},
               {100000, 12}, {800000, 15}, {1234, 255}, {4294967295LL, 255}};
  // 0 and negative speeds give code 0, listed speeds give their codes, and any other speed, such
  // as 1234 or 4294967295, gives 255.
  for (const auto& c : cases) EXPECT_EQ(LineSpeedCode(c.speed), c.code) << c.speed;
}

TEST(BmapiMapping, FirmwareTextsSplitPerDriver) {
  const struct {
    const char* driver;
    const char* fw;
    const char* erom;
    FirmwareRevisions expected;
  } cases[] = {
      {"bnx2x", "FFV7.10.04 bc 7.10.4 phy 1.34", "", {"bc 7.10.4", "1.34", "7.10.4", "", ""}},
      {"bnx2x", "bc 7.8.2", "7.8.3", {"bc 7.8.2", "", "7.8.2", "", "7.8.3"}},
      {"bnx2",
       "6.2.12 bc 5.2.3 NCSI 2.0.11",
       "",
       {"bc 5.2.3", "NCSI 2.0.11", "5.2.3", "NCSI 2.0.11", ""}},
      {"bnx2", "bc 5.0.6", "", {"bc 5.0.6", "", "5.0.6", "", ""}},
      {"tg3",
       "5722-v3.13, ASFIPMI v6.25",
       "",
       {"bc 5722-v3.13", "", "5722-v3.13", "ASFIPMI v6.25", ""}},
      {"tg3",
       "5719-v1.46 NCSI v1.5.18.0",
       "",
       {"bc 5719-v1.46", "", "5719-v1.46", "NCSI v1.5.18.0", ""}},
      {"tg3",
       "FFV20.2.17 bc 5720-v1.39",
       "",
       {"bc 5720-v1.39", "", "FFV20.2.17 bc 5720-v1.39", "", ""}},
      {"tg3", "sb", "", {"bc sb", "", "sb", "", ""}},
      {"e1000e", "2.1-0", "", {"bc 2.1-0", "", "2.1-0", "", ""}},
      {"veth", "", "", {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    // In these cases the erom text only ever becomes pxe, and empty fw text gives five empty
    // fields with no "bc " added.
    const auto got = SplitFirmwareVersions(c.driver, c.fw, c.erom);
    SCOPED_TRACE(std::string(c.driver) + " \"" + c.fw + "\"");
    EXPECT_EQ(got.bootCode1, c.expected.bootCode1);
    EXPECT_EQ(got.bootCode2, c.expected.bootCode2);
    EXPECT_EQ(got.firmware, c.expected.firmware);
    EXPECT_EQ(got.management, c.expected.management);
    EXPECT_EQ(got.pxe, c.expected.pxe);
  }
}

// The self-test names as each driver reports them.
const std::vector<std::string> kTg3 = {
    "nvram test        (online) ", "link test         (online) ", "register test     (offline)",
    "memory test       (offline)", "mac loopback test (offline)", "phy loopback test (offline)",
    "ext loopback test (offline)", "interrupt test    (offline)"};
const std::vector<std::string> kBnx2 = {"register_test (offline)", "memory_test (offline)",
                                        "loopback_test (offline)", "nvram_test (online)",
                                        "interrupt_test (online)", "link_test (online)"};
const std::vector<std::string> kBnx2x = {
    "register_test (offline)    ", "memory_test (offline)      ", "int_loopback_test (offline)",
    "ext_loopback_test (offline)", "nvram_test (online)        ", "interrupt_test (online)    ",
    "link_test (online)         "};
// bnxt_en lists no register, EEPROM or memory test, so those diagnostics have no slot.
const std::vector<std::string> kBnxt = {"Mac loopback test (offline)",
                                        "Phy loopback test (offline)",
                                        "Ext loopback test (offline)", "Interrupt test (offline)"};
const std::vector<std::string> kE1000e = {"Register test  (offline)", "Eeprom test    (offline)",
                                          "Interrupt test (offline)", "Loopback test  (offline)",
                                          "Link test   (on/offline)"};
const std::vector<std::string> kE100 = {"Link test     (on/offline)", "Eeprom test   (on/offline)",
                                        "Self test        (offline)", "Mac loopback     (offline)",
                                        "Phy loopback     (offline)"};
// pcnet32's single loopback slot serves both MAC and PHY loopback, but not external loopback.
const std::vector<std::string> kPcnet32 = {"Loopback test  (offline)"};

// Names keep the drivers' padding and mode tags. "(offline)" gives an offline choice, while
// "(online)" and "(on/offline)" give an online one. For example, tg3's nvram test in slot 0 is
// online, but e1000e's Eeprom test is offline. A plain loopback name (bnx2, e1000e) serves both
// MAC and PHY, bnx2x's int_loopback serves MAC only, and e100's "Self test" counts as the register
// test.
TEST(BmapiMapping, SelfTestNamesMatchDiagnostics) {
  struct Expect {
    Diagnostic diagnostic;
    int slot;  // -1: the driver offers no such test
    bool offline;
  };
  const struct {
    const char* driver;
    const std::vector<std::string>& names;
    std::vector<Expect> expects;
  } cases[] = {
      {"tg3",
       kTg3,
       {{Diagnostic::kRegisters, 2, true},
        {Diagnostic::kMiiRegisters, -1, false},
        {Diagnostic::kEeprom, 0, false},
        {Diagnostic::kMemory, 3, true},
        {Diagnostic::kInterrupt, 7, true},
        {Diagnostic::kMacLoopback, 4, true},
        {Diagnostic::kPhyLoopback, 5, true},
        {Diagnostic::kExternalLoopback, 6, true},
        {Diagnostic::kCpu, -1, false},
        {Diagnostic::kAsf, -1, false}}},
      {"bnx2",
       kBnx2,
       {{Diagnostic::kRegisters, 0, true},
        {Diagnostic::kEeprom, 3, false},
        {Diagnostic::kMemory, 1, true},
        {Diagnostic::kInterrupt, 4, false},
        {Diagnostic::kMacLoopback, 2, true},
        {Diagnostic::kPhyLoopback, 2, true},
        {Diagnostic::kExternalLoopback, -1, false}}},
      {"bnx2x",
       kBnx2x,
       {{Diagnostic::kRegisters, 0, true},
        {Diagnostic::kEeprom, 4, false},
        {Diagnostic::kMemory, 1, true},
        {Diagnostic::kInterrupt, 5, false},
        {Diagnostic::kMacLoopback, 2, true},
        {Diagnostic::kPhyLoopback, -1, false},
        {Diagnostic::kExternalLoopback, 3, true}}},
      {"bnxt_en",
       kBnxt,
       {{Diagnostic::kRegisters, -1, false},
        {Diagnostic::kInterrupt, 3, true},
        {Diagnostic::kMacLoopback, 0, true},
        {Diagnostic::kPhyLoopback, 1, true},
        {Diagnostic::kExternalLoopback, 2, true}}},
      {"e1000e",
       kE1000e,
       {{Diagnostic::kRegisters, 0, true},
        {Diagnostic::kEeprom, 1, true},
        {Diagnostic::kMemory, -1, false},
        {Diagnostic::kInterrupt, 2, true},
        {Diagnostic::kMacLoopback, 3, true},
        {Diagnostic::kPhyLoopback, 3, true},
        {Diagnostic::kExternalLoopback, -1, false}}},
      // e1000 names its self-tests as e1000e does.
      {"e100",
       kE100,
       {{Diagnostic::kRegisters, 2, true},
        {Diagnostic::kEeprom, 1, false},
        {Diagnostic::kMemory, -1, false},
        {Diagnostic::kInterrupt, -1, false},
        {Diagnostic::kMacLoopback, 3, true},
        {Diagnostic::kPhyLoopback, 4, true},
        {Diagnostic::kCpu, -1, false}}},
      {"pcnet32",
       kPcnet32,
       {{Diagnostic::kRegisters, -1, false},
        {Diagnostic::kEeprom, -1, false},
        {Diagnostic::kMacLoopback, 0, true},
        {Diagnostic::kPhyLoopback, 0, true},
        {Diagnostic::kExternalLoopback, -1, false}}},
  };
  for (const auto& c : cases) {
    for (const auto& e : c.expects) {
      SCOPED_TRACE(std::string(c.driver) + " diagnostic " +
                   std::to_string(static_cast<int>(e.diagnostic)));
      // The names are matched against the table from the driver's own row, so each driver is
      // tested with the table its row supplies.
      const auto choice = FindSelfTest(c.names, e.diagnostic, *DriverRowOf(c.driver).selfTestNames);
      if (e.slot < 0) {
        EXPECT_FALSE(choice.has_value());
        continue;
      }
      ASSERT_TRUE(choice.has_value());
      EXPECT_EQ(choice->slot, static_cast<std::size_t>(e.slot));
      EXPECT_EQ(choice->offline, e.offline);
      // The external flag is set for the external-loopback diagnostic alone.
      EXPECT_EQ(choice->external, e.diagnostic == Diagnostic::kExternalLoopback);
    }
  }
  // An empty list of names yields no choice.
  EXPECT_FALSE(FindSelfTest({}, Diagnostic::kRegisters, kKernelSelfTestNames).has_value());
}

// The verdict is 0 for a pass, or the failure code given (65 here) when the chosen slot holds a
// non-zero result; for example, 7 in slot 0 fails the online test. It is 200 for an offline slot
// after an online run, an external loopback that was not done, or a slot beyond the results.
TEST(BmapiMapping, OnlyASlotThatRanCountsAsAPass) {
  constexpr uint32_t kFailure = 65;
  // Choices read as slot, offline, external; the outcome as the run's offline flag, whether
  // external loopback was done, and one result per slot.
  const SelfTestChoice offline{1, true, false};
  const SelfTestChoice online{0, false, false};
  const SelfTestChoice external{2, true, true};
  const struct {
    const char* what;
    SelfTestChoice choice;
    SelfTestOutcome outcome;
    uint32_t expected;
  } cases[] = {
      {"offline test, offline run, passed", offline, {true, false, {0, 0, 0}}, 0},
      {"offline test, offline run, failed", offline, {true, false, {0, 1, 0}}, kFailure},
      {"offline slot after an online run", offline, {false, false, {0, 0, 0}}, 200},
      {"online test, online run, passed", online, {false, false, {0, 0, 0}}, 0},
      {"online test, online run, failed", online, {false, false, {7, 0, 0}}, kFailure},
      {"external loopback done, passed", external, {true, true, {0, 0, 0}}, 0},
      {"external loopback done, failed", external, {true, true, {0, 0, 3}}, kFailure},
      {"external loopback not done", external, {true, false, {0, 0, 0}}, 200},
      {"slot past the results", external, {true, true, {0}}, 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SlotVerdict(c.choice, c.outcome, kFailure), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace lanprobe::bmapi
