// `lanprobe register` on a real PostgreSQL: import and export round trips with the XML register,
// and who recorded an address, as tables and as JSON documents.
#include <unistd.h>

#include "register_cli_fixture.h"

namespace lanprobe::testing {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A register as dupMacTest writes it: entries of systems, and an old register's entries
// without one (an address twice among them, which fails every system).
constexpr const char* kRegisterFile =
    "<DUPMACAddressList>\n"
    "  <MACAddress Index=\"1\" MAC=\"00-1A-4B-00-00-01\"/>\n"
    "  <MACAddress Index=\"2\" MAC=\"00-1A-4B-00-00-02\" System=\"system-A\"/>\n"
    "  <MACAddress Index=\"3\" MAC=\"00-1A-4B-00-00-01\"/>\n"
    "  <MACAddress Index=\"4\" MAC=\"00-1A-4B-00-00-03\" System=\"it's &quot;B&quot; &amp; "
    "co\"/>\n"
    "  <MACAddress Index=\"5\" MAC=\"00-1A-4B-00-00-04\"/>\n"
    "</DUPMACAddressList>\n";

// The register is initialised first, because import, export and check all work on its tables.
TEST_F(RegisterCliTest, ImportingTwiceIsImportingOnceAndAnExportGivesTheFileBack) {
  const std::string& database = schema_->conninfo();
  ASSERT_EQ(Register({"init"}, database).status, 0);
  work_.Write("dupmaclist.xml", kRegisterFile);
  const std::string file = work_.File("dupmaclist.xml");

  // 00-1A-4B-00-00-01 appears twice among the file's entries (indexes 1 and 3), so even the first
  // import reports one entry already there.
  const CliResult first = Register({"import", file}, database);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(Has(first.out, "ALREADY THERE")) << first.out;
  // The second import adds none of the five entries and finds all five present, which is what
  // "importing twice is importing once" means.
  const CliResult second = Register({"import", file, "--json"}, database);
  ASSERT_EQ(second.status, 0) << second.err;
  const Json again = Parse(second);
  EXPECT_EQ(again["entries"], 5);
  EXPECT_EQ(again["added"], 0);
  EXPECT_EQ(again["present"], 5);

  const CliResult exported = Register({"export"}, database);
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The export must match the file byte for byte. That includes entries without a System attribute
  // and the escaped quotes and ampersand.
  EXPECT_EQ(exported.out, kRegisterFile);

  // Into a fresh database through standard input, and out again.
  TestSchema other(*FixtureConninfo());
  ASSERT_EQ(Register({"init"}, other.conninfo()).status, 0);
  // "-" makes import read the register from standard input, here the text just exported.
  ASSERT_EQ(Register({"import", "-"}, other.conninfo(), exported.out).status, 0);
  EXPECT_EQ(Register({"export"}, other.conninfo()).out, kRegisterFile);
  const Json document = Parse(Register({"export", "--json"}, other.conninfo()));
  ASSERT_EQ(document["entries"].size(), 5u);
  // The XML entities come back decoded in the JSON string.
  EXPECT_EQ(document["entries"][3], Json::parse(R"({"index": 4, "mac": "00-1A-4B-00-00-03",
      "system": "it's \"B\" & co"})"));
  // An entry without a System attribute exports its system as null.
  EXPECT_TRUE(document["entries"][0]["system"].is_null());

  // What is no register is refused whole.
  work_.Write("other.xml", "<MACList><MACAddress MAC=\"00-1A-4B-00-00-09\"/></MACList>");
  // A file with the wrong root element and a file that does not exist are both refused with status
  // 2. Each error message names its file.
  for (const std::string& bad : {work_.File("other.xml"), work_.File("missing.xml")}) {
    SCOPED_TRACE(bad);
    const CliResult refused = Register({"import", bad}, other.conninfo());
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Has(refused.err, bad)) << refused.err;
  }
  // The unchanged export shows neither refused file left any entry behind.
  EXPECT_EQ(Register({"export"}, other.conninfo()).out, kRegisterFile);
}

TEST_F(RegisterCliTest, CheckAndDuplicatesTellWhoRecordedAnAddress) {
  const std::string& database = schema_->conninfo();
  ASSERT_EQ(Register({"init"}, database).status, 0);
  const CliResult none = Register({"duplicates"}, database);
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(Has(none.out, "No address")) << none.out;
  // Both systems record the same adapter MAC. system-A's run succeeds; system-B's run fails with
  // status 1 as a duplicate.
  ASSERT_EQ(DupMac("system-A", database, work_).status, 0);
  ASSERT_EQ(DupMac("system-B", database, work_).status, 1);
  char host[256] = {};
  // One byte is held back so the host name stays NUL-terminated even when truncated.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);

  // Any usual spelling finds the address.
  for (const char* spelling : {"3c:97:0e:11:22:33", "3C970E112233", kAdapterMac}) {
    SCOPED_TRACE(spelling);
    const CliResult table = Register({"check", spelling}, database);
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(Has(table.out, "system-A") && Has(table.out, "system-B") &&
                Has(table.out, "refused") && Has(table.out, host))
        << table.out;
  }
  const CliResult checked = Register({"check", "3c-97-0e-11-22-33", "--json"}, database);
  EXPECT_EQ(checked.status, 0);
  const Json check = Parse(checked);
  // Whatever spelling was asked for, the JSON reports the address in the dashed uppercase form.
  EXPECT_EQ(check["mac"], kAdapterMac);
  EXPECT_EQ(check["recorded"], true);
  EXPECT_EQ(check["duplicate"], true);
  // Sightings come in the order the systems ran, with the refusing station's host name recorded.
  ASSERT_EQ(check["sightings"].size(), 2u);
  EXPECT_EQ(check["sightings"][0]["system"], "system-A");
  EXPECT_EQ(check["sightings"][0]["status"], "recorded");
  EXPECT_EQ(check["sightings"][1]["system"], "system-B");
  EXPECT_EQ(check["sightings"][1]["status"], "refused");
  EXPECT_EQ(check["sightings"][1]["station"], host);

  // Never recorded: exit status 1; not an address: 2, before any connection.
  const CliResult unknown = Register({"check", "02:00:00:00:00:09"}, database);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(Has(unknown.out, "02-00-00-00-00-09 is not in the register")) << unknown.out;
  const CliResult unknownJson = Register({"check", "020000000009", "--json"}, database);
  EXPECT_EQ(unknownJson.status, 1);
  EXPECT_EQ(Parse(unknownJson)["recorded"], false);
  // Only five groups are given. The database "host=/nowhere" cannot be reached, so status 2 shows
  // the input was rejected before any connection was tried.
  const CliResult malformed = Register({"check", "02:00:00:00:00", "--json"}, "host=/nowhere");
  EXPECT_EQ(malformed.status, 2);
  EXPECT_TRUE(Has(Parse(malformed)["failure"]["message"], "not a MAC address"));

  const CliResult table = Register({"duplicates"}, database);
  EXPECT_EQ(table.status, 0);
  EXPECT_TRUE(Has(table.out, kAdapterMac) && Has(table.out, "system-B")) << table.out;
  const Json duplicates = Parse(Register({"duplicates", "--json"}, database));
  ASSERT_EQ(duplicates["duplicates"].size(), 1u);
  EXPECT_EQ(duplicates["duplicates"][0]["mac"], kAdapterMac);
  EXPECT_EQ(duplicates["duplicates"][0]["sightings"].size(), 2u);

  // No database named anywhere: a usage error.
  const CliResult unnamed = Register({"duplicates", "--json"}, "");
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_TRUE(Has(Parse(unnamed)["failure"]["message"], "LANPROBE_REGISTER"));
}

}  // namespace
}  // namespace lanprobe::testing
