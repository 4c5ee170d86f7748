// Tests of a test's run: retries, states and their messages, results, errors and claims.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/affinity.h"
#include "common/clock.h"
#include "common/mda_error.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "framework/check.h"
#include "framework/host_link.h"
#include "framework/parameter.h"
#include "support/fake_host_link.h"
#include "support/scoped_temp_dir.h"
#include "support/scripted_check.h"

namespace lanprobe {
namespace {

using testing::FakeHostLink;
using testing::PlainDevice;
using testing::ScriptedTest;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Exercises Test::run from start to finish against a fake host link. The cases cover how the
// retries value sets the number of tries, which state a run ends in, what the testResult element
// and each diagUpdate message carry, how errors are captioned and matched to catalog codes, and
// how a run claims its device. The fixture installs one static FakeHostLink before each test and
// removes it afterwards, so every message a run sends is recorded and can be parsed back.
// ScriptedTest calls a supplied procedure once per try and counts tries, setups and cleanups for
// the assertions. kWaitLimit bounds every wait on another thread, so a hang fails the test instead
// of blocking it.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Keeps attributes in document order, so comparisons also check the order in which a run writes
// them.
Attributes AttributesOf(const XmlObject& element) {
  Attributes attributes;
  for (const XmlAttribute& attribute : element.Attributes()) {
    attributes.emplace_back(attribute.name, attribute.value);
  }
  return attributes;
}

std::vector<std::string> ChildNames(const XmlObject& element) {
  std::vector<std::string> names;
  for (const XmlObject& child : element.Children()) names.push_back(child.name);
  return names;
}

// Returns the first error child, or nullptr. Callers assert non-null before dereferencing.
const XmlObject* ErrorOf(const XmlObject& result) {
  const auto errors = result.FindChildren("error");
  return errors.empty() ? nullptr : errors.front();
}

// An MdaError with a caption and a detail, the one kind of failure that run retries.
bool FailWithLinkDown(ScriptedTest&, XmlObject&) {
  throw MdaError("Link is down", "cable out", "");
}
bool Pass(ScriptedTest&, XmlObject&) {
  return true;
}

// SetUp resets the shared link before installing it and clears the device description that some
// cases set. TearDown uninstalls and resets the link and resets the translator, so a catalog
// loaded by one test does not reach the next.
class CheckRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    SetHostLink(&host());
    device_.setDescription("");
  }
  void TearDown() override {
    SetHostLink(nullptr);
    host().Reset();
    ResetTranslator();
  }
  // A function-local static, so one link lasts across all tests. That is why SetUp and TearDown
  // both reset it.
  static FakeHostLink& host() {
    static FakeHostLink link("nic");
    return link;
  }

  // device is always eth0 and test is the test's own name. attributes is pasted in as it is, so
  // callers pass text such as "retries='2'".
  static XmlObject Run(lanprobe::Test& test, const std::string& attributes = "") {
    XmlObject request("<runTest device='eth0' test='" + test.name() + "' " + attributes + "/>");
    return XmlObject(test.run(request));
  }
  // The currentState of each diagUpdate the link received, in the order they were sent.
  std::vector<std::string> States() const {
    std::vector<std::string> states;
    for (const XmlObject& update : host().Parsed("diagUpdate")) {
      states.push_back(update.GetAttribute("currentState"));
    }
    return states;
  }

  PlainDevice device_{"eth0"};
};

TEST_F(CheckRunTest, RetriesDecideHowOftenAFailingTestIsTried) {
  struct Case {
    std::string attributes;
    bool romTest;
    int tries;
    std::string caption;
  };
  // Tries = retries + 1. A missing, non-numeric or empty value gives the default 1, so 2 tries.
  // "2abc" reads its leading digits, so 3 tries. romTest forces a single try. A value above the
  // maximum of 5, or one that overflows, fails before any try with the range caption.
  const std::vector<Case> cases{
      {"retries='0'", false, 1, "Link is down"},
      {"retries='5'", false, 6, "Link is down"},
      {"", false, 2, "Link is down"},
      {"retries='x'", false, 2, "Link is down"},
      {"retries=''", false, 2, "Link is down"},
      {"retries='2abc'", false, 3, "Link is down"},
      {"retries='5'", true, 1, "Link is down"},
      {"retries='6'", false, 0, "Parameter outside acceptable range"},
      {"retries='99999999999'", false, 0, "Parameter outside acceptable range"},
  };
  for (const Case& c : cases) {
    ScriptedTest test("probeTest", &device_, FailWithLinkDown);
    test.flags().romTest = c.romTest;
    const XmlObject result = Run(test, c.attributes);
    SCOPED_TRACE(c.attributes + (c.romTest ? " romTest" : ""));
    EXPECT_EQ(test.tries.load(), c.tries);
    EXPECT_EQ(result.GetAttribute("currentState"), "failed");
    ASSERT_NE(ErrorOf(result), nullptr);
    EXPECT_EQ(ErrorOf(result)->GetAttribute("caption"), c.caption);
    // Every case, including the range failure, gives the device claim back.
    EXPECT_FALSE(device_.inUse());
  }
}

// A later pass discards earlier tries' errors and output, so only an output child remains, holding
// the last try's "try 3". currentTry is set in the request per try, from 1. setup and cleanup run
// once per run, not once per try.
TEST_F(CheckRunTest, PassOnALaterTryLeavesNoTraceOfEarlierTries) {
  std::vector<std::string> triesSeen;
  ScriptedTest test("probeTest", &device_, [&](ScriptedTest& self, XmlObject& request) {
    triesSeen.push_back(request.GetAttribute("currentTry"));
    self.output() << "try " << self.currentTry();
    if (self.currentTry() < 3) throw FrontendError("Link is down", "");
    return true;
  });
  const XmlObject result = Run(test, "retries='2'");
  EXPECT_EQ(result.GetAttribute("currentState"), "passed");
  EXPECT_EQ(result.GetAttribute("percentComplete"), "100");
  EXPECT_EQ(triesSeen, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ChildNames(result), std::vector<std::string>{"output"});
  EXPECT_EQ(result.Children()[0].value, "try 3");
  EXPECT_EQ(test.setups.load(), 1);
  EXPECT_EQ(test.cleanups.load(), 1);
}

// A cancel requested inside a try ends the run after that try, with no error element, and cleanup
// still runs. States() shows only the opening "running" update.
TEST_F(CheckRunTest, CancelStopsTheRunBeforeTheNextTry) {
  ScriptedTest test("probeTest", &device_, [](ScriptedTest& self, XmlObject&) -> bool {
    self.requestCancel();
    throw MdaError("Link is down", "", "");
  });
  const XmlObject result = Run(test, "retries='3'");
  EXPECT_EQ(test.tries.load(), 1);
  EXPECT_EQ(result.GetAttribute("currentState"), "canceled");
  EXPECT_EQ(ErrorOf(result), nullptr);
  EXPECT_EQ(test.cleanups.load(), 1);
  // A canceled run sends no message of its own.
  EXPECT_EQ(States(), std::vector<std::string>{"running"});

  // A request left over from before a run does not cancel it.
  ScriptedTest later("laterTest", &device_, Pass);
  // A cancel requested before the run is cleared when the run starts, so the run passes and
  // cancelRequested reads false afterwards.
  later.requestCancel();
  EXPECT_EQ(Run(later).GetAttribute("currentState"), "passed");
  EXPECT_FALSE(later.cancelRequested());
}

// Returning false without throwing counts as a failure and is retried (retries 1 gives 2 tries).
// The error's caption is "Missing Error Description" and its text is empty.
TEST_F(CheckRunTest, FailureWithoutAnErrorGetsMissingErrorDescription) {
  ScriptedTest test("probeTest", &device_, [](ScriptedTest&, XmlObject&) { return false; });
  const XmlObject result = Run(test, "retries='1'");
  EXPECT_EQ(test.tries.load(), 2);
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(ChildNames(result), (std::vector<std::string>{"output", "error"}));
  EXPECT_EQ(ErrorOf(result)->GetAttribute("caption"), "Missing Error Description");
  EXPECT_EQ(ErrorOf(result)->value, "");
}

TEST_F(CheckRunTest, ErrorTextNamesDeviceDetailAndCpu) {
  struct Case {
    std::string deviceDescription;
    std::string detail;
    std::string prefix;
  };
  // The error text is the device description and the detail, each followed by ", " only when
  // non-empty, then "Ran on CPU n". Example: "Intel NIC", "cable out", CPU 3 gives "Intel NIC,
  // cable out, Ran on CPU 3".
  const std::vector<Case> cases{
      {"Intel NIC", "cable out", "Intel NIC, cable out, "},
      {"", "cable out", "cable out, "},
      {"Intel NIC", "", "Intel NIC, "},
  };
  for (const Case& c : cases) {
    device_.setDescription(c.deviceDescription);
    ScriptedTest test("probeTest", &device_, [&](ScriptedTest&, XmlObject&) -> bool {
      throw MdaError("Link is down", c.detail, "");
    });
    const XmlObject result = Run(test, "retries='0'");
    ASSERT_NE(ErrorOf(result), nullptr);
    EXPECT_EQ(ErrorOf(result)->value, c.prefix + "Ran on CPU " + std::to_string(test.cpu()));
    EXPECT_GE(test.cpu(), 0);
  }
}

// Each try narrows affinity to the highest CPU in the starting mask. test.cpu() must report that
// CPU, and the mask must be restored whether the try passes, throws MdaError or throws anything
// else.
TEST_F(CheckRunTest, EachTryRecordsItsCpuAndFreesTheProcessAgain) {
  const uint64_t before = dvmGetTaskAffinity();
  // Must be non-zero: countl_zero(0) is 64, which would make highest -1 and the shift below
  // undefined.
  ASSERT_NE(before, 0u);
  // Index of the top set bit. For mask 0b1011, countl_zero is 60, so highest is 3.
  const int highest = 63 - std::countl_zero(before);
  const std::vector<std::function<bool()>> endings{
      [] { return true; },
      []() -> bool { throw MdaError("Link is down", "", ""); },
      []() -> bool { throw std::runtime_error("boom"); },
  };
  for (size_t i = 0; i < endings.size(); ++i) {
    ScriptedTest test("probeTest", &device_, [&](ScriptedTest&, XmlObject&) {
      dvmSetTaskAffinity(uint64_t{1} << highest);
      return endings[i]();
    });
    Run(test, "retries='0'");
    EXPECT_EQ(test.cpu(), highest) << i;
    EXPECT_EQ(dvmGetTaskAffinity(), before) << i;
  }
}

// Any exception other than MdaError fails the run at once without a retry and gets the
// internal-error caption. Its text is the device name, the test name, the exception's message and
// the CPU. A thrown int gives an empty message.
TEST_F(CheckRunTest, EveryOtherFailureBecomesAnInternalError) {
  struct Case {
    std::function<void()> raise;
    std::string message;
  };
  const std::vector<Case> cases{
      {[] { throw std::runtime_error("boom"); }, "boom"},
      {[] { throw "raw text"; }, "raw text"},
      {[] { throw std::string("string value"); }, "string value"},
      {[] { throw 42; }, ""},
      {[] { const XmlObject malformed("<a"); }, ""},  // ParseError: the parser's message
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ScriptedTest test("probeTest", &device_, [&](ScriptedTest&, XmlObject&) -> bool {
      cases[i].raise();
      return true;
    });
    const XmlObject result = Run(test, "retries='3'");
    SCOPED_TRACE(i);
    EXPECT_EQ(test.tries.load(), 1);  // only MdaError is retried
    EXPECT_EQ(result.GetAttribute("currentState"), "failed");
    ASSERT_NE(ErrorOf(result), nullptr);
    EXPECT_EQ(ErrorOf(result)->GetAttribute("caption"), "Lumora Diagnostics internal error");
    // The last case is the malformed XML, whose message comes from the parser, so only its leading
    // text is checked.
    if (i + 1 < cases.size()) {
      EXPECT_EQ(ErrorOf(result)->value, "eth0, probeTest, " + cases[i].message + ", Ran on CPU " +
                                            std::to_string(test.cpu()));
    } else {
      EXPECT_EQ(ErrorOf(result)->value.rfind("eth0, probeTest, XML Parsing Error", 0), 0u);
    }
    EXPECT_FALSE(device_.inUse());
  }
}

// Codes are looked up in the loaded catalog by device class, test name and message text. Test
// failures, including a FrontendError thrown inside a try, resolve under probeTest (111111). The
// range failure and the internal error resolve under frontEnd (333333, 444444).
TEST_F(CheckRunTest, ErrorsAreResolvedAgainstTheirCatalogEntries) {
  testing::ScopedTempDir dir(true);
  dir.Write("unit.err.xml",
            R"(<errors><message name="down">Link is down</message>)"
            R"(<message name="range">Parameter outside acceptable range</message>)"
            R"(<message name="internal">Lumora Diagnostics internal error</message>)"
            R"(<device class="Network Controller"><test name="probeTest">)"
            R"(<error message="down" code="111111"/></test></device>)"
            R"(<device class="frontEnd"><test name="frontEnd">)"
            R"(<error message="down" code="222222"/><error message="range" code="333333"/>)"
            R"(<error message="internal" code="444444"/></test></device></errors>)");
  // Called after the catalog file is written, so the module catalog can be loaded from it.
  InitializeTranslator("en", false);
  LoadModuleCatalogs("unit");
  device_.setClass("Network Controller");

  struct Case {
    std::string name;
    std::string attributes;
    ScriptedTest::Procedure procedure;
    std::string code;
  };
  const std::vector<Case> cases{
      {"probeTest", "retries='0'", FailWithLinkDown, "111111"},
      // Raised by a try, a front-end error is reported as the test's own.
      {"probeTest", "retries='0'",
       [](ScriptedTest&, XmlObject&) -> bool { throw FrontendError("Link is down", ""); },
       "111111"},
      {"probeTest", "retries='6'", Pass, "333333"},
      {"probeTest", "retries='0'",
       [](ScriptedTest&, XmlObject&) -> bool { throw std::runtime_error("boom"); }, "444444"},
  };
  for (const Case& c : cases) {
    ScriptedTest test(c.name, &device_, c.procedure);
    const XmlObject result = Run(test, c.attributes);
    ASSERT_NE(ErrorOf(result), nullptr);
    EXPECT_EQ(ErrorOf(result)->GetAttribute("errorCode"), c.code) << c.name << " " << c.attributes;
  }
}

// A FrontendError thrown by setup, before any try, resolves to frontEnd's 222222 rather than
// probeTest's 111111.
TEST_F(CheckRunTest, FrontEndErrorOutsideTheTriesIsResolvedAgainstFrontEnd) {
  testing::ScopedTempDir dir(true);
  dir.Write("unit.err.xml", R"(<errors><message name="down">Link is down</message>)"
                            R"(<device class="Network Controller"><test name="probeTest">)"
                            R"(<error message="down" code="111111"/></test></device>)"
                            R"(<device class="frontEnd"><test name="frontEnd">)"
                            R"(<error message="down" code="222222"/></test></device></errors>)");
  InitializeTranslator("en", false);
  LoadModuleCatalogs("unit");
  device_.setClass("Network Controller");

  class SetupFails : public ScriptedTest {
   public:
    using ScriptedTest::ScriptedTest;
    void setup(XmlObject&) override { throw FrontendError("Link is down", ""); }
  };
  SetupFails test("probeTest", &device_, Pass);
  const XmlObject result = Run(test);
  EXPECT_EQ(test.tries.load(), 0);
  EXPECT_EQ(test.cleanups.load(), 0);  // a run that an error ended skips cleanup
  EXPECT_EQ(ErrorOf(result)->GetAttribute("errorCode"), "222222");
}

// The updates are: 0% running at the start, 25% after setProgress(1, 4), the same with the new
// caption, then 100% passed. Each carries device, test, percentComplete, currentState, loop,
// recordNum and OperationCaption in that order. The result repeats the last of these and adds
// testTime at the end.
TEST_F(CheckRunTest, UpdatesAndResultCarryTheStatusInOrder) {
  ScriptedTest test("probeTest", &device_, [](ScriptedTest& self, XmlObject&) {
    self.setProgress(1, 4);
    self.setOperationCaption("Reading");
    self.output() << "all good";
    return true;
  });
  const XmlObject result = Run(test, "loop='3' recordNum='4'");

  auto status = [](const std::string& percent, const std::string& state,
                   const std::string& operation) {
    return Attributes{{"device", "eth0"},
                      {"test", "probeTest"},
                      {"percentComplete", percent},
                      {"currentState", state},
                      {"loop", "3"},
                      {"recordNum", "4"},
                      {"OperationCaption", operation}};
  };
  std::vector<Attributes> updates;
  for (const XmlObject& message : host().Parsed()) {
    EXPECT_EQ(message.name, "diagUpdate");
    updates.push_back(AttributesOf(message));
  }
  EXPECT_EQ(updates, (std::vector<Attributes>{
                         status("0", "running", ""), status("25", "running", ""),
                         status("25", "running", "Reading"), status("100", "passed", "Reading")}));

  Attributes expected = status("100", "passed", "Reading");
  ASSERT_EQ(result.Attributes().size(), expected.size() + 1);
  const Attributes all = AttributesOf(result);
  EXPECT_EQ(Attributes(all.begin(), all.end() - 1), expected);
  EXPECT_EQ(result.Attributes().back().name, "testTime");
  EXPECT_FALSE(result.Attributes().back().value.empty());
  EXPECT_EQ(result.name, "testResult");
  EXPECT_EQ(ChildNames(result), std::vector<std::string>{"output"});
  EXPECT_EQ(result.Children()[0].value, "all good");

  // The next run starts with an empty operation caption and output.
  host().Reset();
  ScriptedTest quiet("quietTest", &device_, Pass);
  const XmlObject second = Run(quiet);
  EXPECT_EQ(second.GetAttribute("OperationCaption"), "");
  EXPECT_EQ(second.Children()[0].value, "");
  EXPECT_EQ(States(), (std::vector<std::string>{"running", "passed"}));
}

// percent = done * 100 / total in uint32_t. 3/4 gives 75, 5/3 gives 166 with no cap, and total 0
// gives 100. 50000000 * 100 = 5000000000 wraps to 705032704, which divided by 100 is 7050327.
TEST_F(CheckRunTest, ProgressIsAWholePercentInUnsigned32BitArithmetic) {
  struct Case {
    uint32_t done;
    uint32_t total;
    int percent;
  };
  const std::vector<Case> cases{
      {0, 0, 100}, {7, 0, 100}, {3, 4, 75}, {5, 3, 166}, {50000000, 100, 7050327},
  };
  ScriptedTest test("probeTest", &device_, Pass);
  for (const Case& c : cases) {
    test.setProgress(c.done, c.total);
    EXPECT_EQ(test.percentComplete(), c.percent) << c.done << "/" << c.total;
  }
}

// loop and recordNum keep their leading digits: "12abc" gives 12 and "8x" gives 8. A negative or
// missing value gives 0, and an overflowing one is clamped to INT_MAX.
TEST_F(CheckRunTest, LoopAndRecordNumberTakeTheLeadingDigits) {
  struct Case {
    std::string attributes;
    std::string loop;
  };
  const std::vector<Case> cases{
      {"loop='12abc'", "12"},
      {"loop='-3'", "0"},
      {"", "0"},
      {"loop='99999999999'", "2147483647"},
  };
  for (const Case& c : cases) {
    ScriptedTest test("probeTest", &device_, Pass);
    const XmlObject result = Run(test, c.attributes + " recordNum='8x'");
    EXPECT_EQ(result.GetAttribute("loop"), c.loop) << c.attributes;
    EXPECT_EQ(result.GetAttribute("recordNum"), "8");
  }
}

// Each run sets parameter values afresh, so the second run, with no host attribute, sees the
// default "localhost". Declaring on every run still leaves one entry.
TEST_F(CheckRunTest, ParametersTakeTheirValuesOnEveryRun) {
  class WithParameter : public ScriptedTest {
   public:
    using ScriptedTest::ScriptedTest;
    void declareParameters() override { parameters().add(&host_); }
    StringParameter host_{"host", "Host", "Host to reach", "localhost"};
  };
  std::vector<std::string> seen;
  WithParameter test("probeTest", &device_, [&](ScriptedTest& self, XmlObject&) {
    seen.push_back(static_cast<WithParameter&>(self).host_.value());
    return true;
  });
  Run(test, "host='server1'");
  Run(test);
  EXPECT_EQ(seen, (std::vector<std::string>{"server1", "localhost"}));
  EXPECT_EQ(test.parameters().parameters().size(), 1u);
}

// While the first run holds the device, any other run on it comes back blocked at 0%, with only an
// output child and no try. This holds for the exclusive test and for the shared one (fourth
// argument false).
TEST_F(CheckRunTest, RunOnABusyDeviceIsBlockedAndLeavesTheRunningTestAlone) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ScriptedTest running("runningTest", &device_, [&](ScriptedTest& self, XmlObject&) {
    self.setOperationCaption("Working");
    started.set_value();
    // True only when released within kWaitLimit. A timeout fails the run instead of hanging it.
    return released.wait_for(kWaitLimit) == std::future_status::ready;
  });
  // Runs on another thread. started is set once the try is inside the procedure, so the device is
  // claimed before the other runs.
  auto first = std::async(std::launch::async, [&] { return Run(running, "loop='5'"); });
  ASSERT_EQ(started.get_future().wait_for(kWaitLimit), std::future_status::ready);

  ScriptedTest exclusive("exclusiveTest", &device_, Pass);
  ScriptedTest shared("sharedTest", &device_, Pass, false);
  for (lanprobe::Test* test : std::vector<lanprobe::Test*>{&exclusive, &shared}) {
    const XmlObject result = Run(*test, "loop='9'");
    EXPECT_EQ(result.GetAttribute("currentState"), "blocked") << test->name();
    EXPECT_EQ(result.GetAttribute("percentComplete"), "0");
    EXPECT_EQ(test->currentState(), "blocked");
    EXPECT_EQ(ChildNames(result), std::vector<std::string>{"output"});
    EXPECT_TRUE(device_.inUse());  // a blocked run does not end another run's claim
  }
  EXPECT_EQ(exclusive.tries + shared.tries, 0);

  // The same test asked to run again meanwhile is blocked without disturbing the run.
  const XmlObject again = Run(running, "loop='9'");
  EXPECT_EQ(again.GetAttribute("currentState"), "blocked");
  EXPECT_EQ(again.GetAttribute("loop"), "5");
  EXPECT_EQ(running.currentState(), "running");
  EXPECT_EQ(running.tries.load(), 1);

  // Release lets the first run pass with its "Working" caption. Its claim is freed, so exclusive
  // now passes.
  release.set_value();
  ASSERT_EQ(first.wait_for(kWaitLimit), std::future_status::ready);
  const XmlObject result = first.get();
  EXPECT_EQ(result.GetAttribute("currentState"), "passed");
  EXPECT_EQ(result.GetAttribute("OperationCaption"), "Working");
  EXPECT_FALSE(device_.inUse());
  EXPECT_EQ(Run(exclusive).GetAttribute("currentState"), "passed");
}

// The claim is given back after a retried failure, after a non-MdaError throw, and after an
// out-of-range retries value.
TEST_F(CheckRunTest, ClaimIsReleasedOnEveryPathAndNeverTakenFromAnotherHolder) {
  ScriptedTest failing("failingTest", &device_, FailWithLinkDown);
  Run(failing, "retries='0'");
  EXPECT_FALSE(device_.inUse());
  ScriptedTest throwing("throwingTest", &device_,
                        [](ScriptedTest&, XmlObject&) -> bool { throw 1; });
  Run(throwing);
  EXPECT_FALSE(device_.inUse());
  ScriptedTest outOfRange("rangeTest", &device_, Pass);
  Run(outOfRange, "retries='6'");
  EXPECT_FALSE(device_.inUse());

  // A claim held from outside blocks even a shared test, and the blocked run leaves that claim in
  // place.
  ASSERT_TRUE(device_.claim());
  ScriptedTest shared("sharedTest", &device_, Pass, false);
  EXPECT_EQ(Run(shared).GetAttribute("currentState"), "blocked");
  EXPECT_TRUE(device_.inUse());
  device_.releaseClaim();

  // A test that does not need its device alone leaves it free while it runs.
  ScriptedTest probe("probe", &device_,
                     [&](ScriptedTest&, XmlObject&) { return !device_.inUse(); });
  ScriptedTest sharedProbe(
      "sharedProbe", &device_, [&](ScriptedTest&, XmlObject&) { return !device_.inUse(); }, false);
  // The exclusive probe sees its own claim during the try and fails. The shared probe finds the
  // device free and passes.
  EXPECT_EQ(Run(probe).GetAttribute("currentState"), "failed");
  EXPECT_EQ(Run(sharedProbe).GetAttribute("currentState"), "passed");
}

TEST_F(CheckRunTest, RunsEndedBeforeTheTriesCountFromTheStartTickTheTestHolds) {
  // A thousand times faster than real time: a few milliseconds make seconds of ticks.
  struct FastClock {
    // At speed 1000, 5 ms of sleep is about 5 s of ticks. The destructor restores speed 1 even
    // when an assertion ends the test early.
    FastClock() { SetClockSpeed(1000); }
    ~FastClock() { SetClockSpeed(1); }
  } fastClock;
  ScriptedTest test("probeTest", &device_, Pass);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Neither run gets as far as taking a start tick of its own: both count from the
  // construction, seconds ago, rather than from their own beginning.
  const XmlObject refused = Run(test, "retries='6'");
  EXPECT_EQ(refused.GetAttribute("currentState"), "failed");
  // No "ms" means testTime was counted from construction, seconds back, rather than from a start
  // tick of the run's own.
  EXPECT_EQ(refused.GetAttribute("testTime").find("ms"), std::string::npos)
      << refused.GetAttribute("testTime");
  ASSERT_TRUE(device_.claim());
  const XmlObject blocked = Run(test);
  device_.releaseClaim();
  EXPECT_EQ(blocked.GetAttribute("currentState"), "blocked");
  EXPECT_EQ(blocked.GetAttribute("testTime").find("ms"), std::string::npos)
      << blocked.GetAttribute("testTime");
}

// With a null device, run throws MdaError "Device not found" with an empty detail, before any
// message or try.
TEST_F(CheckRunTest, TestWithoutDeviceRaisesBeforeAnyResult) {
  ScriptedTest test("probeTest", nullptr, Pass);
  XmlObject request("<runTest test='probeTest'/>");
  try {
    test.run(request);
    ADD_FAILURE() << "no error raised";
  } catch (const MdaError& error) {
    EXPECT_EQ(error.Caption(), "Device not found");
    EXPECT_EQ(error.Detail(), "");
  }
  EXPECT_TRUE(host().Messages().empty());
  EXPECT_EQ(test.tries.load(), 0);

  // Its progress still reaches the host, without a device attribute.
  test.setProgress(1, 2);
  const auto updates = host().Parsed("diagUpdate");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].Attributes().front().name, "test");
  EXPECT_EQ(updates[0].GetAttribute("percentComplete"), "50");
}

// With the link disconnected, the first progress update cannot be delivered. The run fails with
// "Event callback not registered!" before any try, and the claim is still given back.
TEST_F(CheckRunTest, UndeliverableProgressFailsTheRunWithoutEscaping) {
  host().Disconnect();
  ScriptedTest test("probeTest", &device_, Pass);
  const XmlObject result = Run(test);
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(ErrorOf(result)->GetAttribute("caption"), "Event callback not registered!");
  EXPECT_EQ(test.tries.load(), 0);
  EXPECT_FALSE(device_.inUse());

  // Blocked runs still answer.
  ASSERT_TRUE(device_.claim());
  EXPECT_EQ(Run(test).GetAttribute("currentState"), "blocked");
  device_.releaseClaim();
}

// With no link installed, updates go nowhere, the run still passes, and the fake link records
// nothing.
TEST_F(CheckRunTest, WithoutAComponentRunsSendNothing) {
  SetHostLink(nullptr);
  ScriptedTest test("probeTest", &device_, [](ScriptedTest& self, XmlObject&) {
    self.setProgress(1, 2);
    return true;
  });
  EXPECT_EQ(Run(test).GetAttribute("currentState"), "passed");
  EXPECT_TRUE(host().Messages().empty());
}

// Six threads each make 40 runs over three tests sharing one device, while another thread keeps
// requesting cancels and reading status. Every run must end in one of the four final states.
// Afterwards the device must be unclaimed and no test left running.
TEST_F(CheckRunTest, ConcurrentRunsAndCancelsKeepEveryRunWhole) {
  ScriptedTest first("firstTest", &device_, [](ScriptedTest& self, XmlObject&) {
    self.setProgress(1, 2);
    self.output() << "first";
    return true;
  });
  ScriptedTest second("secondTest", &device_, FailWithLinkDown);
  ScriptedTest shared("sharedTest", &device_, Pass, false);
  std::vector<lanprobe::Test*> tests{&first, &second, &shared};

  constexpr int kRunners = 6;
  constexpr int kRunsEach = 40;
  std::atomic<bool> stop{false};
  std::vector<std::future<std::vector<std::string>>> runners;
  for (int r = 0; r < kRunners; ++r) {
    runners.push_back(std::async(std::launch::async, [&, r] {
      std::vector<std::string> states;
      for (int i = 0; i < kRunsEach; ++i) {
        // Rotating by r + i makes different threads run different tests at the same moment.
        lanprobe::Test& test = *tests[(r + i) % tests.size()];
        XmlObject request("<runTest device='eth0' test='" + test.name() + "' loop='" +
                          std::to_string(i) + "' retries='1'/>");
        states.push_back(XmlObject(test.run(request)).GetAttribute("currentState"));
      }
      return states;
    }));
  }
  auto canceller = std::async(std::launch::async, [&] {
    long checks = 0;
    // stop ends the canceller once all runners are done. The 20000 limit bounds it otherwise.
    for (int i = 0; i < 20000 && !stop.load(); ++i) {
      lanprobe::Test& test = *tests[i % tests.size()];
      test.requestCancel();
      checks += test.loop() + test.recordNum() + test.percentComplete();
      checks += static_cast<long>(test.currentState().size());
      std::this_thread::yield();
    }
    return checks;
  });

  for (auto& runner : runners) {
    ASSERT_EQ(runner.wait_for(kWaitLimit), std::future_status::ready);
    for (const std::string& state : runner.get()) {
      EXPECT_TRUE(state == "passed" || state == "failed" || state == "canceled" ||
                  state == "blocked")
          << state;
    }
  }
  stop.store(true);
  ASSERT_EQ(canceller.wait_for(kWaitLimit), std::future_status::ready);
  canceller.get();
  EXPECT_FALSE(device_.inUse());
  for (lanprobe::Test* test : tests) EXPECT_FALSE(test->running());
}

}  // namespace
}  // namespace lanprobe
