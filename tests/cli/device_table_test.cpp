// The adapters of an identification as a readable table.
#include "device_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text_table.h"

namespace lanprobe::cli {
namespace {

using ::testing::HasSubstr;

// Decimal bus, device and function become two hex digits, two hex digits and one digit: 25 becomes
// 19, 255 becomes ff and 31 becomes 1f.
TEST(CliDeviceTable, PciLocationFromDecimalProperties) {
  EXPECT_EQ(PciLocation("0", "25", "0"), "00:19.0");
  EXPECT_EQ(PciLocation("2", "0", "0"), "02:00.0");
  EXPECT_EQ(PciLocation("255", "31", "7"), "ff:1f.7");
  // Bus must be 0 to 255, device 0 to 31 and function 0 to 7, all in plain digits; an empty field,
  // an out-of-range value, a sign or a trailing space gives an empty location.
  for (auto [bus, dev, func] : std::vector<std::array<const char*, 3>>{{"", "0", "0"},
                                                                       {"256", "0", "0"},
                                                                       {"0", "32", "0"},
                                                                       {"0", "0", "8"},
                                                                       {"x", "0", "0"},
                                                                       {"-1", "0", "0"},
                                                                       {"1 ", "0", "0"}}) {
    EXPECT_EQ(PciLocation(bus, dev, func), "") << bus << " " << dev << " " << func;
  }
}

TEST(CliDeviceTable, RowsFromTheReply) {
  const XmlObject reply(
      R"(<idResult><device name="eth0" caption="Network Controller 1">)"
      R"(<property name="linkStatus" value="Active"/><property name="MAC_ADDR" value="00-11"/>)"
      R"(<property name="ipAddress" value="10.0.0.2"/><property name="Bus" value="3"/>)"
      R"(<property name="interface" value="enp3s0f1"/>)"
      R"(<property name="Dev" value="0"/><property name="Func" value="1"/>)"
      R"(<test name="linkTest"/><test name="speedTest"/></device>)"
      R"(<device name="eth1" caption=""/></idResult>)");
  // Properties are picked by name into the row fields and test children become the row's tests;
  // the order of properties within the device does not matter.
  const std::vector<DeviceRow> rows = ReadDevices(reply);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].mac, "00-11");
  EXPECT_EQ(rows[0].ip, "10.0.0.2");
  EXPECT_EQ(rows[0].link, "Active");
  EXPECT_EQ(rows[0].pciLocation, "03:00.1");
  EXPECT_EQ(rows[0].interfaceName, "enp3s0f1");
  EXPECT_EQ(TestNames(rows[0].tests), (std::vector<std::string>{"linkTest", "speedTest"}));
  // A device without Bus, Dev and Func properties has no location.
  EXPECT_EQ(rows[1].pciLocation, "");

  const std::string table = RenderDeviceTable(rows, 0);
  EXPECT_THAT(table, HasSubstr("NAME  INTERFACE  CAPTION"));
  EXPECT_THAT(table, HasSubstr("eth0  enp3s0f1   Network Controller 1"));
  EXPECT_THAT(table, HasSubstr("linkTest, speedTest"));
  // An empty interface or caption is shown as "-".
  EXPECT_THAT(table, HasSubstr("eth1  -"));

  // The template device has no address, location or link of its own.
  EXPECT_EQ(RenderDeviceTable(rows, 0, DeviceTableKind::kTemplate),
            "NAME  CAPTION               TESTS\n"
            "eth0  Network Controller 1  linkTest, speedTest\n"
            "eth1  -                     -\n");
}

TEST(CliTextTable, AlignsColumnsAndWrapsTheLastOne) {
  // Columns are padded to their widest cell with two spaces between; the last column is not
  // padded.
  TextTable table({"A", "LONGER", "LAST"});
  table.AddRow({"x", "y", "one, two, three, four, five, six, seven"});
  // A short row leaves its missing cells out, with no trailing spaces.
  table.AddRow({"\xc3\xa9t\xc3\xa9", "z"});
  EXPECT_EQ(table.Render(),
            "A    LONGER  LAST\n"
            "x    y       one, two, three, four, five, six, seven\n"
            "\xc3\xa9t\xc3\xa9  z\n");
  // At width 35, the 13-character prefix plus "one, two, three, four," makes exactly 35, so
  // "five," moves to a continuation line indented to the last column.
  const std::string wrapped = table.Render(35);
  EXPECT_EQ(wrapped,
            "A    LONGER  LAST\n"
            "x    y       one, two, three, four,\n"
            "             five, six, seven\n"
            "\xc3\xa9t\xc3\xa9  z\n");
}

TEST(CliTextTable, WrapCutsLongWords) {
  // A word longer than the width is cut into width-sized pieces; empty text still gives one empty
  // line.
  EXPECT_EQ(WrapText("abcdefgh", 3), (std::vector<std::string>{"abc", "def", "gh"}));
  EXPECT_EQ(WrapText("", 3), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace lanprobe::cli
