// lanprobe --json driven as a process on the fixture machine: the documented schema with
// its types, checked against docs/lanprobe-output.schema.json, and the raw tree on request.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "fake_component_install.h"
#include "support/expected_checks.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;

// The source tree's root, two directories above the fixtures directory; the validator script and
// the schema are both found under it.
const std::string kSourceDir = LANPROBE_FIXTURES_DIR "/../..";

// The validator runs on the system's Python, where python3-jsonschema installs.
constexpr const char* kPython = "/usr/bin/python3";
// TearDown treats this exit status from the validator as a skip, with the validator's stderr as
// the reason, rather than as a failure.
constexpr int kValidatorMissing = 77;

// Each test's runs work inside one temporary directory. Every document it parses is saved there
// and then validated against the schema in a single run when the test ends.
class CliJsonOutput : public ::testing::Test {
 protected:
  // Every run gets "-C <temp dir>" before the test's own arguments, so files such as saved state
  // land in this test's directory. The program can be swapped, for example for a fake component's
  // install.
  CliResult Run(std::vector<std::string> args, const std::string& program = LANPROBE_CLI) {
    CliRun run;
    run.program = program;
    run.args = {"-C", work_.path().string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    return RunLanprobe(std::move(run));
  }

  // The output parsed, and kept to be checked against the schema at the end of the test.
  Json Parse(const CliResult& result) {
    // If parsing throws, the expectation records the failure with stdout and stderr, and a null
    // document is returned so the test carries on.
    Json json;
    EXPECT_NO_THROW(json = Json::parse(result.out)) << result.out << result.err;
    // The names output0.json, output1.json and so on come from the count of outputs saved so far,
    // so every run in a test gets its own file.
    std::string name = "output";
    name.append(std::to_string(outputs_.size())).append(".json");
    work_.Write(name, result.out);
    outputs_.push_back(work_.File(name));
    return json;
  }

  // Validation is skipped when nothing was parsed or the test already failed, so a broken document
  // is not reported a second time. Otherwise all saved outputs go to one validator run, after the
  // script and the schema.
  void TearDown() override {
    if (outputs_.empty() || HasFailure()) return;
    CliRun validate;
    validate.program = kPython;
    validate.args = {kSourceDir + "/tests/cli/cli_json_validate.py",
                     kSourceDir + "/docs/lanprobe-output.schema.json"};
    validate.args.insert(validate.args.end(), outputs_.begin(), outputs_.end());
    const CliResult result = RunLanprobe(std::move(validate));
    // GTEST_SKIP in TearDown marks the whole test as skipped, even though its own checks have
    // passed.
    if (result.status == kValidatorMissing) GTEST_SKIP() << result.err;
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  }

  // The working directory passed with -C to every run, and the place where parsed outputs are
  // saved.
  ScopedTempDir work_;
  // The paths of the saved outputs, in the order they were parsed.
  std::vector<std::string> outputs_;
};

// Returns the first entry in "devices" whose name matches. On a miss it records a failure and
// returns a shared empty object instead of throwing, so the calling test keeps running.
const Json& DeviceNamed(const Json& document, const std::string& name) {
  for (const Json& device : document.at("devices")) {
    if (device.at("name") == name) return device;
  }
  ADD_FAILURE() << "no device " << name;
  static const Json none = Json::object();
  return none;
}

TEST_F(CliJsonOutput, IdGivesAdaptersWithTypedPropertiesAndTests) {
  const CliResult result = Run({"--factory", "id", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const Json id = Parse(result);
  EXPECT_EQ(id["schema"], 1);
  EXPECT_EQ(id["command"], "id");
  EXPECT_TRUE(id["error"].is_null());
  // The fixture machine's identification lists six adapters.
  ASSERT_EQ(id["devices"].size(), 6u);

  const Json& eth3 = DeviceNamed(id, "eth3");
  EXPECT_EQ(eth3["interface"], "enp2s0");
  EXPECT_EQ(eth3["caption"], "Network Controller 4, Slot 0");
  EXPECT_EQ(eth3["description"], "NetXtreme BCM5721 Gigabit Ethernet PCI Express");
  const Json& properties = eth3["properties"];
  EXPECT_EQ(properties["Bus"], 2);
  // EXPECT_EQ would also accept 2.0, so the integer type is checked on its own.
  EXPECT_TRUE(properties["Bus"].is_number_integer());
  EXPECT_EQ(properties["Slot"], 0);
  EXPECT_EQ(properties["linkStatus"], false);
  EXPECT_EQ(properties["NegotiatedLinkSpeed"], 2.5);
  EXPECT_EQ(properties["NegotiatedLinkWidth"], 4);
  EXPECT_EQ(properties["VenID"], "14E4");
  EXPECT_EQ(properties["MAC_ADDR"], "00-10-18-AB-CD-EF");
  // An ID with leading zeros has to stay a string; as a number it would lose its zeros.
  EXPECT_EQ(DeviceNamed(id, "eth1")["properties"]["SubDevID"], "0001");

  // Tests with their parameters, bounds and defaults as numbers.
  const Json& eth0 = DeviceNamed(id, "eth0");
  // Stays null unless a test named speedTest is found; if there are several, the last one wins.
  Json speed;
  for (const Json& test : eth0["tests"]) {
    if (test["name"] == "speedTest") speed = test;
  }
  ASSERT_FALSE(speed.is_null());
  EXPECT_EQ(speed["interactive"], true);
  // The whole second parameter is compared as one object, so an extra, missing or wrongly typed
  // key fails. Note that default, min and max are numbers here, not strings.
  EXPECT_EQ(speed["parameters"][1], Json::parse(R"({"name": "Speed", "caption": "Speed",
      "description": "Specify expected speed of the network device", "type": "int",
      "default": 10, "min": 0, "max": 10000})"));

  // Outside factory mode the adapters carry no tests, and the document says so plainly.
  const Json plain = Parse(Run({"id", "--json"}));
  // This second document is also saved and validated at the end.
  EXPECT_EQ(DeviceNamed(plain, "eth0")["tests"], Json::array());
}

TEST_F(CliJsonOutput, CatalogGivesTheTemplateDevice) {
  const CliResult result = Run({"catalog", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const Json catalog = Parse(result);
  EXPECT_EQ(catalog["command"], "catalog");
  ASSERT_EQ(catalog["devices"].size(), 1u);
  const Json& eth = catalog["devices"][0];
  EXPECT_EQ(eth["name"], "eth");
  // The catalog's template device belongs to no kernel interface, so "interface" is null rather
  // than missing.
  EXPECT_TRUE(eth["interface"].is_null());
  std::vector<std::string> tests;
  for (const Json& test : eth["tests"]) tests.push_back(test["name"]);
  // The names must match expected::kGroupB in order as well as in content.
  EXPECT_EQ(tests, expected::kGroupB);
}

TEST_F(CliJsonOutput, RunGivesTheResultWithItsErrorAndDuration) {
  // With --retries 0 the failing link test is tried once, which gives a single result.
  const CliResult failed =
      Run({"--factory", "run", "eth5", "linkTest", "--retries", "0", "--json"});
  EXPECT_EQ(failed.status, 1) << failed.err;
  const Json run = Parse(failed);
  EXPECT_EQ(run["command"], "run");
  ASSERT_EQ(run["results"].size(), 1u);
  const Json& result = run["results"][0];
  EXPECT_EQ(result["device"], "eth5");
  EXPECT_EQ(result["test"], "linkTest");
  EXPECT_EQ(result["verdict"], "failed");
  EXPECT_EQ(result["state"], "failed");
  EXPECT_EQ(result["exitStatus"], 1);
  EXPECT_TRUE(result["duration"].is_number()) << result["duration"];
  EXPECT_EQ(result["error"]["caption"], "Did not detect an active link");
  EXPECT_THAT(result["error"]["detail"].get<std::string>(), HasSubstr("82571EB"));
  // The error code stays text, keeping its leading zeros.
  EXPECT_EQ(result["error"]["code"], "000000");
  EXPECT_TRUE(result["output"].is_string());
  EXPECT_EQ(run["summary"]["failed"], 1);
  EXPECT_EQ(run["summary"]["exitStatus"], 1);

  // A run the component refuses (no tests outside factory mode) names the adapter by the
  // component's name even when the user gave the kernel's.
  const CliResult refused = Run({"run", "enp3s0f1", "linkTest", "--json"});
  EXPECT_EQ(refused.status, 2) << refused.err;
  // Copied rather than bound by reference, because the parsed document is a temporary.
  const Json error = Parse(refused)["results"][0];
  EXPECT_EQ(error["device"], "eth5");
  EXPECT_EQ(error["verdict"], "error");
  // A refused run never reached a state or a run time, so both are null instead of being left out.
  EXPECT_TRUE(error["state"].is_null());
  EXPECT_TRUE(error["duration"].is_null());
  EXPECT_EQ(error["error"]["caption"], "Test not found");
}

TEST_F(CliJsonOutput, RunAllIncludesTheSummary) {
  // No status is asserted here; the expected status is worked out from the verdicts further down.
  const CliResult all = Run({"--factory", "run", "--all", "eth1", "--retries", "0", "--json"});
  const Json run = Parse(all);
  ASSERT_EQ(run["results"].size(), 6u);
  int passed = 0;
  int failed = 0;
  for (const Json& result : run["results"]) {
    EXPECT_EQ(result["device"], "eth1");
    EXPECT_TRUE(result["duration"].is_number()) << result;
    // Each comparison adds 1 when true and 0 when false, counting the passed and failed verdicts.
    passed += result["verdict"] == "passed";
    failed += result["verdict"] == "failed";
  }
  const Json& summary = run["summary"];
  EXPECT_EQ(summary["total"], 6);
  EXPECT_EQ(summary["passed"], passed);
  EXPECT_EQ(summary["failed"], failed);
  EXPECT_EQ(summary["exitStatus"], all.status);
  // For example, one failed verdict among the six gives exit status 1; if none failed, the status
  // is 0.
  EXPECT_EQ(all.status, failed > 0 ? 1 : 0);
  // Nothing but the document on stdout: no "==" headers or table.
  EXPECT_THAT(all.out, ::testing::Not(HasSubstr("==")));
}

TEST_F(CliJsonOutput, PowerOffIsItsOwnVerdict) {
  const FakeComponentInstall install;
  const CliResult result = Run({"run", "eth0", "WOLTest", "--json"}, install.Program());
  // Exit status 4 belongs to the power-off verdict. It comes with no error object and a powerOff
  // count of 1 in the summary.
  EXPECT_EQ(result.status, 4) << result.err;
  const Json run = Parse(result);
  EXPECT_EQ(run["results"][0]["verdict"], "powerOff");
  EXPECT_TRUE(run["results"][0]["error"].is_null());
  EXPECT_EQ(run["summary"]["powerOff"], 1);
}

// Whatever fails under --json prints a document, with the exit status unchanged.
TEST_F(CliJsonOutput, FailuresPrintAFailureDocument) {
  // A copy of lanprobe in a directory of its own; only the catalog case runs it, and that case
  // expects "cannot load the component".
  ScopedTempDir alone;
  std::filesystem::copy_file(LANPROBE_CLI, alone.File("lanprobe"));
  const FakeComponentInstall fake;
  // Each case gives its arguments, the command the document should name, and a text that must
  // appear in both the document's message and stderr. The program defaults to the built lanprobe.
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::string message;
    std::string program = LANPROBE_CLI;
  };
  const Case cases[] = {
      {{"--factory", "run", "eth9", "linkTest", "--json"}, "run", "no adapter is named eth9"},
      {{"--factory", "run", "eth9", "linkTest", "--json=raw"}, "run", "no adapter is named eth9"},
      {{"--factory", "run", "eth0", "speedTest", "Speed=99999", "--json"},
       "run",
       "Speed=99999 is out of range: please enter a value between 0 and 10000"},
      {{"--factory", "run", "--all", "--skip", "nope", "--json"},
       "run",
       "--skip nope: no such test"},
      {{"id", "--json", "--xml"}, "id", "--xml excludes --json"},
      {{"id", "--json=yaml"}, "id", "yaml"},
      {{"catalog", "--json"}, "catalog", "cannot load the component", alone.File("lanprobe")},
      {{"send", "--json", "--file", "/etc"}, "send", "cannot read /etc: a directory"},
  };
  // Every case must exit with 2 and print a failure document that reports the same exit status.
  for (const Case& c : cases) {
    const CliResult result = Run(c.args, c.program);
    EXPECT_EQ(result.status, 2) << c.message << result.err;
    const Json document = Parse(result);
    EXPECT_EQ(document["command"], c.command) << c.message;
    EXPECT_EQ(document["failure"]["exitStatus"], 2) << c.message;
    // value() gives an empty string when the message key is absent, so the matcher fails with a
    // readable message.
    EXPECT_THAT(document["failure"].value("message", ""), HasSubstr(c.message));
    // stderr says it as before.
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }

  // A working directory that cannot be entered.
  CliRun missing;
  // Built by hand rather than through Run, which would add its own -C first.
  missing.args = {"-C", "/nonexistent", "id", "--json"};
  const CliResult entered = RunLanprobe(missing);
  EXPECT_EQ(entered.status, 2);
  EXPECT_THAT(Parse(entered)["failure"].value("message", ""),
              HasSubstr("cannot enter /nonexistent"));

  // A signal that ends a run.
  CliRun run;
  run.program = fake.Program();
  run.args = {"run", "eth0", "waitTest", "--json"};
  // Called each time stderr grows. SIGTERM is sent once the first progress line shows, so the run
  // is stopped partway through.
  run.onStderr = [](pid_t pid, const std::string& err) {
    if (err.find("running 0%") != std::string::npos) ::kill(pid, SIGTERM);
  };
  const CliResult terminated = RunLanprobe(run);
  // SIGTERM is 15 on Linux, so this is 143. The failure document carrying the same status shows
  // that lanprobe wrote it on its way out.
  EXPECT_EQ(terminated.status, 128 + SIGTERM);
  const Json ended = Parse(terminated);
  EXPECT_EQ(ended["failure"]["message"], "terminated");
  EXPECT_EQ(ended["failure"]["exitStatus"], 128 + SIGTERM);
}

// A plain test: it runs in the current directory, and its raw output is not saved or checked
// against the schema.
TEST(CliRawJson, KeepsTheXmlTree) {
  const CliResult id = Lanprobe({"id", "--json=raw"});
  ASSERT_EQ(id.status, 0) << id.err;
  const Json tree = Json::parse(id.out);
  EXPECT_EQ(tree["name"], "idResult");
  // The raw form keeps the XML shape: an element name, child elements, and attributes as strings.
  EXPECT_EQ(tree["children"][0]["attributes"]["name"], "eth0");

  const CliResult unknown = Lanprobe({"id", "--json=yaml"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("yaml"));
  EXPECT_EQ(Lanprobe({"id", "--json", "--xml"}).status, 2);
}

}  // namespace
}  // namespace lanprobe::testing
