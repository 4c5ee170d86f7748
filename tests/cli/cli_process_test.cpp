// The built lanprobe driven as a process on the fixture machine "several".
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "common/settings.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Parses with exceptions turned off, so output that is not JSON comes back as a discarded value
// instead of throwing. ordered_json keeps object keys in the order lanprobe printed them, which
// the attribute-order check relies on.
nlohmann::ordered_json JsonOf(const CliResult& result) {
  return nlohmann::ordered_json::parse(result.out, nullptr, false);
}

// The device name discovery gave the adapter with this kernel interface.
std::string DeviceOf(const nlohmann::ordered_json& reply, const std::string& interface) {
  // Walks the raw JSON form, where each device's children are its property and test elements. A
  // device matches when one child's attributes name "interface" and give the wanted kernel name as
  // value; children without these attributes read as empty strings through value() and never
  // match.
  for (const auto& device : reply["children"]) {
    for (const auto& property : device["children"]) {
      if (property["attributes"].value("name", "") == "interface" &&
          property["attributes"].value("value", "") == interface) {
        return device["attributes"].value("name", "");
      }
    }
  }
  // An empty name means no adapter has that interface; callers assert or skip on it.
  return {};
}

TEST(CliIdentify, TableListsTheSixAdaptersWithTheirIdentity) {
  const CliResult result = Lanprobe({"id"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The table opens with its header row, whose first three columns are NAME, INTERFACE and CAPTION
  // in that order.
  EXPECT_THAT(result.out, StartsWith("NAME  INTERFACE  CAPTION"));
  EXPECT_THAT(result.out, AllOf(HasSubstr("\neth0  eno1 "), HasSubstr("\neth3  enp2s0 "),
                                HasSubstr("\neth5  enp3s0f1 ")));
  EXPECT_THAT(result.out, AllOf(HasSubstr("MAC ADDRESS"), HasSubstr("PCI"), HasSubstr("LINK"),
                                HasSubstr("IP ADDRESS"), HasSubstr("TESTS")));
  // Each component name must open a line and be followed by a space, so a name that appears only
  // inside another cell does not count.
  for (const char* name : {"eth0", "eth1", "eth2", "eth3", "eth4", "eth5"}) {
    EXPECT_THAT(result.out, HasSubstr(std::string("\n") + name + " ")) << name;
  }
  // PCI locations as bus:device.function in lspci's hexadecimal form.
  EXPECT_THAT(result.out, AllOf(HasSubstr("3C-97-0E-11-22-33"), HasSubstr("00:19.0"),
                                HasSubstr("02:00.0"), HasSubstr("03:00.1"), HasSubstr("Inactive"),
                                HasSubstr("Network Controller 4, Slot 0")));
  // Seven newlines are the header plus six adapter rows, each ending in one; any wrapped or extra
  // line would raise the count.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 7);
}

TEST(CliIdentify, ARelativeSysrootIsNamedFromWhereLanprobeStarted) {
  ScopedTempDir dir;
  // The path is made relative to the test's own working directory, while -C moves lanprobe into an
  // unrelated temporary directory. The run finds the fixture only if the sysroot is resolved
  // against the directory lanprobe started in.
  const std::string relative =
      std::filesystem::relative(std::string(LANPROBE_FIXTURES_DIR) + "/several").string();
  CliRun run;
  run.args = {"-C", dir.path().string(), "id"};
  run.env = {{"LANPROBE_SYSROOT", relative}};
  const CliResult result = RunLanprobe(run);
  ASSERT_EQ(result.status, 0) << result.err;
  // This MAC address comes only from the fixture, so finding it shows the sysroot was read.
  EXPECT_THAT(result.out, HasSubstr("3C-97-0E-11-22-33"));
}

TEST(CliIdentify, XmlIsTheReplyAsReturnedAndJsonMapsIt) {
  const CliResult xml = Lanprobe({"id", "--xml"});
  // Sending the bare <id/> command returns the component's reply unchanged, and the --xml output
  // must match it byte for byte.
  const CliResult sent = Lanprobe({"send", "<id/>"});
  ASSERT_EQ(xml.status, 0) << xml.err;
  EXPECT_THAT(xml.out, StartsWith("<idResult>"));
  EXPECT_EQ(xml.out, sent.out);

  // The raw mapping turns each element into an object with name, attributes and children.
  const CliResult json = Lanprobe({"id", "--json=raw"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::ordered_json reply = JsonOf(json);
  ASSERT_FALSE(reply.is_discarded()) << json.out;
  EXPECT_EQ(reply["name"], "idResult");
  // One child per adapter of the fixture machine, six in all.
  ASSERT_EQ(reply["children"].size(), 6u);
  const auto& first = reply["children"][0];
  EXPECT_EQ(first["name"], "device");
  EXPECT_EQ(first["attributes"]["name"], "eth0");
  // Attributes keep document order; entity-encoded values come out decoded.
  EXPECT_EQ(first["attributes"].begin().key(), "name");
  EXPECT_EQ(DeviceOf(reply, "enp3s0f1"), "eth5");
  // JSON escapes a backslash as two, so this raw string matches a single backslash in the decoded
  // value.
  EXPECT_THAT(json.out, HasSubstr(R"(PCI\\VEN_8086&DEV_1502)"));
}

TEST(CliCatalog, ShowsTheTemplateDeviceWithoutColumnsThatMeanNothingForIt) {
  const CliResult result = Lanprobe({"catalog"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Only three columns remain, each padded to its widest cell with two spaces between.
  EXPECT_THAT(result.out, StartsWith("NAME  CAPTION             TESTS\n"));
  EXPECT_THAT(result.out, HasSubstr("\neth   Network Controller  MACaddrVerifyTest, linkTest"));
  // The template device has no address, link state or kernel interface, so those columns and the
  // Inactive state are left out rather than shown empty.
  EXPECT_THAT(result.out, AllOf(Not(HasSubstr("MAC ADDRESS")), Not(HasSubstr("LINK")),
                                Not(HasSubstr("Inactive")), Not(HasSubstr("INTERFACE"))));
}

TEST(CliSend, PrintsTheReplyAndFlagsErrorReplies) {
  // A regular reply exits with 0 and is printed as received.
  const CliResult version = Lanprobe({"send", "<getDiagVersion/>"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>");

  const CliResult invalid = Lanprobe({"send", "<noSuchCommand/>"});
  // A reply whose root is an error element exits with 2, though the reply itself still goes to
  // standard output.
  EXPECT_EQ(invalid.status, 2);
  EXPECT_THAT(invalid.out, AllOf(StartsWith("<error"), HasSubstr("Invalid Command")));

  const CliResult json = Lanprobe({"send", "--json", "<getDiagVersion/>"});
  // Without =raw, the JSON form gives an element's text content under "text".
  EXPECT_EQ(JsonOf(json)["text"], "8.7.3.4153A (x86_64)");
}

// A command document comes from a regular file of at most 16 MiB: nothing waits on a FIFO,
// reads a device without end or a directory.
TEST(CliSend, ReadsOnlyRegularFilesOfBoundedSize) {
  ScopedTempDir dir;
  dir.Write("version.xml", "<getDiagVersion/>");
  // --file reads the command document from a path instead of from the command line.
  const CliResult read = Lanprobe({"send", "--file", dir.File("version.xml")});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>");

  // No process ever opens the FIFO for writing, so a plain open for reading would block; the run
  // must refuse it instead of hanging.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // Growing the file to 16 MiB plus one byte, 16777217, puts it exactly one byte over the limit;
  // resize_file fills the added bytes with zeros.
  std::filesystem::resize_file(dir.File("version.xml"), 16 * 1024 * 1024 + 1);
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"/etc", "cannot read /etc: a directory, not a regular file"},
      {"/dev/zero", "cannot read /dev/zero: a character device, not a regular file"},
      {dir.File("fifo"), "a FIFO, not a regular file (pipe it into `lanprobe send -` instead)"},
      {dir.File("version.xml"), "16777217 bytes, larger than the limit of 16 MiB"},
      {dir.File("missing.xml"), "missing.xml: no such file"},
  };
  for (const Case& c : cases) {
    CliRun run;
    run.args = {"send", "--file", c.file};
    // A run that blocks is killed after ten seconds and reported as timed out, so a hang fails
    // this one case instead of stalling the suite.
    run.timeoutMs = 10000;
    const CliResult result = RunLanprobe(run);
    EXPECT_FALSE(result.timedOut) << c.file;
    // Every refusal exits with 2 and leaves standard output empty.
    EXPECT_EQ(result.status, 2) << c.file;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(result.out, "") << c.file;
  }

  // Standard input is a pipe as a rule, and bounded the same way.
  CliRun endless;
  // The shell redirects standard input from /dev/zero, which never ends, and exec replaces the
  // shell with lanprobe so the exit status and the timeout belong to lanprobe itself.
  endless.program = "/bin/sh";
  endless.args = {"-c", std::string("exec ") + LANPROBE_CLI + " send - < /dev/zero"};
  endless.timeoutMs = 10000;
  const CliResult input = RunLanprobe(endless);
  EXPECT_EQ(input.status, 2);
  // The read stops at the limit instead of consuming the endless input.
  EXPECT_THAT(input.err, HasSubstr("from standard input: larger than the limit of 16 MiB"));
}

TEST(CliGlobal, VersionAndVerboseAndHelp) {
  const CliResult version = Lanprobe({"--version"});
  EXPECT_EQ(version.status, 0);
  // LANPROBE_VERSION is joined by string-literal concatenation; the second line carries the
  // component's version as the getDiagVersion reply reports it.
  EXPECT_EQ(version.out, "lanprobe " LANPROBE_VERSION "\ncomponent 8.7.3.4153A (x86_64)\n");

  // With -v, messages received from the component are echoed to standard error prefixed with "<-
  // ", discovery events among them.
  const CliResult verbose = Lanprobe({"-v", "id"});
  EXPECT_THAT(verbose.err, HasSubstr("<- <diagEvent"));
  EXPECT_THAT(verbose.err, HasSubstr("Device Discovery Started"));

  // Each command's help exits with 0 and carries a usage section.
  for (const char* command : {"id", "catalog", "run", "send", "version", "partner"}) {
    const CliResult help = Lanprobe({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_THAT(help.out, HasSubstr("Usage")) << command;
  }
  // No command at all and an unknown command are both usage errors with exit status 2.
  EXPECT_EQ(Lanprobe({}).status, 2);
  EXPECT_EQ(Lanprobe({"frobnicate"}).status, 2);
}

// The settings table and the command list as the program has them: the man page and the
// completion are checked against these.
TEST(CliGlobal, SettingsAndTheHiddenCommandListComeFromTheProgram) {
  const CliResult settings = Lanprobe({"settings"});
  EXPECT_EQ(settings.status, 0);
  // Every entry of the program's own settings table must show up by name and help text, so the
  // listing cannot drift from kSettings.
  for (const SettingSpec& spec : kSettings) {
    EXPECT_THAT(settings.out, HasSubstr(spec.name));
    EXPECT_THAT(settings.out, HasSubstr(spec.help));
  }

  const CliResult commands = Lanprobe({"--list-commands"});
  EXPECT_EQ(commands.status, 0);
  // Subcommands appear as the parent's name, a space and their own name, one per line, in exactly
  // this order.
  EXPECT_EQ(commands.out,
            "id\ncatalog\nrun\nsend\npartner\npartner heartbeat\npartner wol-server\n"
            "register\nregister init\nregister import\nregister export\nregister check\n"
            "register duplicates\nserve\nhistory\nhistory init\nsettings\nversion\n");
  // The command list stays out of the general help.
  EXPECT_THAT(Lanprobe({"--help"}).out, Not(HasSubstr("--list-commands")));
}

TEST(CliRun, UsageErrorsExitWithTwoBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases show the parameter rules: a name may not begin with a digit or hold a space, each
  // parameter needs NAME=VALUE, device is reserved, Retries is taken by --retries, and x with X
  // counts as one name given twice. --retries must lie in 0 to 5 and --loop in 0 to 10000; an
  // eleven-digit --loop value is refused as well.
  const Case cases[] = {
      {{"run", "eth0"}, "DEVICE and TEST"},
      {{"run", "eth0", "linkTest", "1bad=x"}, "cannot be a parameter name"},
      {{"run", "eth0", "linkTest", "a b=x"}, "cannot be a parameter name"},
      {{"run", "eth0", "linkTest", "novalue"}, "NAME=VALUE"},
      {{"run", "eth0", "linkTest", "device=eth1"}, "set by lanprobe itself"},
      {{"run", "eth0", "linkTest", "Retries=3"}, "use --retries"},
      {{"run", "eth0", "linkTest", "x=1", "X=2"}, "given twice"},
      {{"run", "eth0", "linkTest", "--retries", "6"}, "retries"},
      {{"run", "eth0", "linkTest", "--retries", "-1"}, "--retries: Value -1 not in range 0 to 5"},
      {{"run", "eth0", "linkTest", "--loop", "-1"}, "--loop: Value -1 not in range 0 to 10000"},
      {{"run", "eth0", "linkTest", "--loop", "10001"}, "--loop: Value 10001 not in range"},
      {{"run", "eth0", "linkTest", "--loop", "99999999999"}, "--loop"},
      {{"partner", "heartbeat", "10.0.0.256"}, "'10.0.0.256' is not an IPv4 address"},
      {{"partner", "heartbeat", "node7"}, "'node7' is not an IPv4 address"},
      {{"run", "--all", "eth0", "eth1"}, "at most one DEVICE"},
      {{"--answer", "1", "2", "run", "eth0", "linkTest"}, "not expected: 2"},
  };
  // Each case must fail with 2 and its message. partner heartbeat accepts only dotted IPv4
  // addresses, so an octet of 256 or a host name is refused; --all takes at most one device, and
  // --answer a single value, so the trailing 2 is left over.
  for (const Case& c : cases) {
    const CliResult result = Lanprobe(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
}

TEST(CliRun, AnUnknownAdapterListsTheKnownOnesByBothNames) {
  // The unknown adapter is tried as a component name, a kernel name and a MAC address, each with
  // and without --all.
  for (const char* unknown : {"eth9", "enp9s0", "00:10:18:ab:cd:00"}) {
    for (const bool all : {false, true}) {
      const CliResult result = Lanprobe(all ? std::vector<std::string>{"run", "--all", unknown}
                                            : std::vector<std::string>{"run", unknown, "linkTest"});
      EXPECT_EQ(result.status, 2) << unknown;
      // The error lists every adapter as its component name followed by its kernel name in
      // parentheses, in discovery order.
      EXPECT_THAT(result.err, AllOf(HasSubstr(std::string("no adapter is named ") + unknown),
                                    HasSubstr("known: eth0 (eno1), eth1 (ens5), eth2 (enp1s0), "
                                              "eth3 (enp2s0), eth4 (enp3s0f0), eth5 (enp3s0f1)")));
      // Nothing goes to standard output when the adapter is unknown.
      EXPECT_EQ(result.out, "");
    }
  }
}

// Outside factory mode the adapters offer no tests: the run says where they are.
TEST(CliRun, ATestOutsideFactoryModePointsToFactoryMode) {
  // The kernel name enp2s0 resolves to eth3 without --factory; since the adapter offers no tests
  // outside factory mode, the message points there.
  const CliResult result = Lanprobe({"run", "enp2s0", "linkTest"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err,
              AllOf(HasSubstr("Test not found"),
                    HasSubstr("linkTest is not offered on eth3 (enp2s0): adapters offer "
                              "their tests in factory mode only (--factory)")));
}

TEST(CliRun, AllWithoutTestsSaysSo) {
  ScopedTempDir dir;
  // An empty working directory holds no factory configuration, so no adapter offers a test and
  // --all has nothing to run.
  const CliResult result = Lanprobe({"-C", dir.path().string(), "run", "--all"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("--factory"));
}

TEST(CliRun, HelpListsTheCatalogTestsAndTheirParameters) {
  const CliResult help = Lanprobe({"run", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  // The run help lists each catalog test with its caption, and each parameter with type, range and
  // default; the spacing is part of the expected layout.
  EXPECT_THAT(help.out, AllOf(HasSubstr("Tests of the component's catalog"),
                              HasSubstr("  linkTest           Link Test "),
                              HasSubstr("speedTest          Generic Speed Test             Speed "
                                        "(int 0-10000, default 10)"),
                              HasSubstr("Exit status")));
  // Other commands' help does not load the component for it.
  EXPECT_THAT(Lanprobe({"id", "--help"}).out, Not(HasSubstr("linkTest")));
}

TEST(CliRun, HelpPrintsWhenTheComponentCannotBeLoaded) {
  ScopedTempDir alone;
  // The binary is copied alone into an otherwise empty directory, where the expected help text
  // shows it cannot load its component.
  std::filesystem::copy_file(LANPROBE_CLI, alone.File("lanprobe"));
  CliRun run;
  run.program = alone.File("lanprobe");
  run.args = {"run", "--help"};
  const CliResult help = RunLanprobe(run);
  // Help still succeeds: the static options and exit statuses print, and the test list is replaced
  // by a note.
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, AllOf(HasSubstr("--retries"),
                              HasSubstr("Tests: they could not be listed "
                                        "(cannot load the component"),
                              HasSubstr("Exit status")));
}

// --- run mode -------------------------------------------------------------------------

TEST(CliFactory, WritesATemporaryConfigAndRemovesIt) {
  ScopedTempDir dir;
  // With --factory and no config in the directory, lanprobe writes its own diagconfig.xml for the
  // run; after exit the file must be gone.
  const CliResult result = Lanprobe({"--factory", "-C", dir.path().string(), "-v", "id"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("diagconfig.xml")));
}

TEST(CliFactory, RefusesAnOperatorConfigWithoutFactory) {
  ScopedTempDir dir;
  dir.Write("diagconfig.xml", "<diagconfig><mode surveyOnly=\"0\"/></diagconfig>");
  // An operator's file without <factory/> is not overwritten: the run stops with 2 and names the
  // missing element.
  const CliResult result = Lanprobe({"--factory", "-C", dir.path().string(), "id"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("<factory/>"));
  // The file must keep its exact bytes.
  EXPECT_EQ(dir.Read("diagconfig.xml"), "<diagconfig><mode surveyOnly=\"0\"/></diagconfig>");
  EXPECT_EQ(result.out, "");
}

TEST(CliFactory, KeepsAnOperatorFactoryConfig) {
  ScopedTempDir dir;
  dir.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  // An operator file already in factory mode is used as it is and left unchanged after the run.
  const CliResult result = Lanprobe({"--factory", "-C", dir.path().string(), "id"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Read("diagconfig.xml"), "<diagconfig><factory/></diagconfig>");
}

TEST(CliFactory, RemovesTheConfigLeftByAKilledRun) {
  // The child exits at once and waitpid reaps it, so the pid names a process that has ended.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  ScopedTempDir dir;
  // The marker attributes make the file look like one a --factory run wrote; with only a pid in
  // it, the owner's state rests on whether that pid is alive.
  dir.Write("diagconfig.xml", "<diagconfig writtenBy=\"lanprobe --factory\" pid=\"" +
                                  std::to_string(gone) + "\"><factory/></diagconfig>\n");
  // Even without --factory, lanprobe removes such a stale file, warns that it was left behind, and
  // goes on.
  const CliResult result = Lanprobe({"-C", dir.path().string(), "id"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("left behind"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("diagconfig.xml")));
}

// --- test runs: these need the test classes wired into the test assignment ---------

class CliFactoryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalog is read with the same --factory and directory every later run uses; without
    // linkTest in it, the tests of this fixture are skipped.
    const CliResult catalog =
        Lanprobe({"--factory", "-C", dir_.path().string(), "catalog", "--json=raw"});
    if (catalog.out.find("\"linkTest\"") == std::string::npos) {
      GTEST_SKIP() << "the factory catalog offers no linkTest yet";
    }
    // Component names are looked up from the kernel interfaces in the factory-mode reply rather
    // than written out.
    const nlohmann::ordered_json reply =
        JsonOf(Lanprobe({"--factory", "-C", dir_.path().string(), "id", "--json=raw"}));
    up_ = DeviceOf(reply, "enp3s0f0");    // carrier 1
    down_ = DeviceOf(reply, "enp3s0f1");  // carrier 0
    ASSERT_FALSE(up_.empty());
    ASSERT_FALSE(down_.empty());
  }

  // Prepends --factory and -C with the fixture's directory, so every run shares one working
  // directory and its diagconfig.xml. The caller's CliRun supplies callbacks and time-outs; its
  // args are replaced.
  CliResult Run(std::vector<std::string> args, CliRun run = {}) {
    args.insert(args.begin(), {"--factory", "-C", dir_.path().string()});
    run.args = std::move(args);
    return RunLanprobe(std::move(run));
  }

  ScopedTempDir dir_;
  std::string up_;
  std::string down_;
};

TEST_F(CliFactoryRun, LinkTestPassesOnALinkAndFailsWithoutOne) {
  // Exit status 0 means the test passed.
  const CliResult passed = Run({"run", up_, "linkTest"});
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_THAT(passed.out, HasSubstr(up_ + " linkTest: passed"));
  // Without a terminal, progress comes as plain lines.
  EXPECT_THAT(passed.err, HasSubstr(up_ + " linkTest: running 0%"));

  const CliResult failed = Run({"run", down_, "linkTest"});
  // A failed test exits with 1 and prints the error and the CPU it ran on.
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_THAT(failed.out, AllOf(HasSubstr(down_ + " linkTest: FAILED"),
                                HasSubstr("Error:      Did not detect an active link"),
                                HasSubstr("Ran on CPU")));
  // The temporary config is gone after both runs.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("diagconfig.xml")));
}

TEST_F(CliFactoryRun, AdaptersGoByKernelNameOrMacAddressToo) {
  // up_ is enp3s0f0 (00-15-17-AA-00-00), down_ is enp3s0f1 (00-15-17-AA-00-01).
  for (const char* adapter : {"enp3s0f0", "00:15:17:aa:00:00", "00-15-17-AA-00-00"}) {
    // Each spelling must reach the same adapter and the same passing verdict.
    const CliResult result = Run({"run", adapter, "linkTest", "--retries", "0"});
    EXPECT_EQ(result.status, 0) << adapter << result.err;
    EXPECT_THAT(result.out, HasSubstr(up_ + " linkTest: passed")) << adapter;
  }
  // With --all, a kernel name limits the run to that adapter's tests; the adapter without a link
  // fails its link test, so the status is 1 and no section for the other adapter appears.
  const CliResult all = Run({"run", "--all", "enp3s0f1", "--retries", "0", "--skip", "speedTest"});
  EXPECT_EQ(all.status, 1) << all.err;
  EXPECT_THAT(all.out, AllOf(HasSubstr("== " + down_ + " linkTest"), Not(HasSubstr("== " + up_))));
}

TEST_F(CliFactoryRun, InputIsCheckedAgainstTheTestsCatalogEntryBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case is refused from the catalog entry alone: an unknown name gets the list of accepted
  // ones, a wrong-case name the right spelling, an out-of-range value the allowed range, and
  // --skip names are matched case-sensitively too.
  const Case cases[] = {
      {{"run", up_, "linkTest", "Speed=100"},
       "linkTest has no parameter Speed; it takes none "
       "(only --retries)"},
      {{"run", up_, "speedTest", "speed=100"}, "(names are case-sensitive: Speed)"},
      {{"run", up_, "speedTest", "Speed=100", "timeout=3"},
       "it takes Speed (int 0-10000, "
       "default 10), --retries"},
      {{"run", up_, "speedTest", "Speed=10001"},
       "Speed=10001 is out of range: please enter a "
       "value between 0 and 10000"},
      {{"run", "--all", down_, "--skip", "linktest"},
       "--skip linktest: no such test here; the "
       "tests are MACaddrVerifyTest, linkTest"},
  };
  for (const Case& c : cases) {
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    // Nothing ran: no progress, no verdict.
    EXPECT_THAT(result.err, Not(HasSubstr("running"))) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
  }
}

TEST_F(CliFactoryRun, ATestNotOfferedListsTheAdaptersTestsWithoutSuggestingFactoryMode) {
  const CliResult result = Run({"run", up_, "noSuchTest"});
  EXPECT_EQ(result.status, 2);
  // Here the adapter offers tests, so the message lists them and does not mention factory mode.
  EXPECT_THAT(result.err, AllOf(HasSubstr("noSuchTest is not offered on " + up_ +
                                          " (enp3s0f0); its tests: MACaddrVerifyTest, linkTest"),
                                Not(HasSubstr("--factory"))));
}

TEST_F(CliFactoryRun, XmlAndJsonPrintTheTestResult) {
  const CliResult xml = Run({"run", up_, "linkTest", "--xml"});
  // The exit status follows the verdict in XML output too: passed gives 0.
  EXPECT_EQ(xml.status, 0);
  EXPECT_THAT(xml.out, AllOf(StartsWith("<testResult"), HasSubstr("currentState=\"passed\"")));
  const CliResult json = Run({"run", down_, "linkTest", "--json=raw"});
  EXPECT_EQ(json.status, 1);
  // In the raw JSON form the verdict is the currentState attribute, and failed gives 1.
  EXPECT_EQ(JsonOf(json)["attributes"]["currentState"], "failed");
}

TEST_F(CliFactoryRun, AllRunsEveryTestOfTheAdapterAndSumsUp) {
  const CliResult result = Run({"run", "--all", down_, "--skip", "speedTest"});
  EXPECT_EQ(result.status, 1) << result.err;
  // After one section per test comes a summary table with DEVICE and RESULT columns; the skipped
  // test appears nowhere.
  EXPECT_THAT(result.out, AllOf(HasSubstr("== " + down_ + " linkTest"), HasSubstr("DEVICE"),
                                HasSubstr("RESULT"), Not(HasSubstr(" speedTest"))));
  EXPECT_THAT(result.out, HasSubstr("Did not detect an active link"));
}

TEST_F(CliFactoryRun, CtrlCCancelsTheRunningTest) {
  bool sent = false;
  CliRun run;
  // Called with lanprobe's pid and standard error text; the flag makes SIGINT go out only once, on
  // the first progress line, however often the callback is called.
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (!sent && err.find("running") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  };
  // Every try of the link test takes a second: the cancel arrives before the second.
  const CliResult result = Run({"run", down_, "linkTest", "--retries", "5"}, run);
  EXPECT_TRUE(sent);
  // Status 3 marks a canceled run, and the temporary config is still removed afterwards.
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_THAT(result.out, HasSubstr(down_ + " linkTest: canceled"));
  EXPECT_THAT(result.err, HasSubstr("canceling linkTest"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("diagconfig.xml")));
}

// The heartbeat test waits for its time-out; it is offered only to adapters with an IP
// address, which the fixture's adapters lack, so it runs only where one exists.
TEST_F(CliFactoryRun, CtrlCCancelsAWaitingHeartbeatTest) {
  // Only an adapter whose test children include heartbeatTest qualifies; if several do, the last
  // one found is used.
  const nlohmann::ordered_json reply = JsonOf(Run({"id", "--json=raw"}));
  std::string device;
  for (const auto& candidate : reply["children"]) {
    for (const auto& test : candidate["children"]) {
      if (test["name"] == "test" && test["attributes"].value("name", "") == "heartbeatTest") {
        device = candidate["attributes"].value("name", "");
      }
    }
  }
  if (device.empty()) GTEST_SKIP() << "no adapter offers heartbeatTest here";
  bool sent = false;
  CliRun run;
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (!sent && err.find("running") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  };
  const CliResult result =
      Run({"run", device, "heartbeatTest", "timeout=5", "--retries", "1"}, run);
  // The run must end with 3 once SIGINT arrives while the test waits.
  EXPECT_EQ(result.status, 3) << result.err;
}

}  // namespace
}  // namespace lanprobe::testing
