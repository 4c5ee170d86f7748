// Several host threads at once on the fixture machine in factory mode: identification,
// catalogs, test runs and cancels overlap, and every reply stays whole (the CI runs this
// under ThreadSanitizer and AddressSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

// True when `text` is one XML element (after blanks and an optional declaration) whose
// tags nest and whose attribute values are quoted; `root` receives its name.
class XmlShape {
 public:
  // Checks shape only: text between tags is skipped unread, and attribute values are taken whole
  // between matching quotes, so a reply that nests its tags but carries odd content still passes.
  static bool Check(std::string_view text, std::string& root) {
    XmlShape shape(text);
    shape.SkipBlanks();
    // An XML declaration is skipped up to its closing "?>"; without that closing the text fails.
    if (shape.text_.substr(shape.at_, 5) == "<?xml") {
      const size_t end = shape.text_.find("?>", shape.at_);
      if (end == std::string_view::npos) return false;
      shape.at_ = end + 2;
      shape.SkipBlanks();
    }
    if (!shape.Element(root, 0)) return false;
    shape.SkipBlanks();
    // Only blanks may follow the root element, so a reply with two root elements, or two replies
    // run together, fails here.
    return shape.at_ == shape.text_.size();
  }

 private:
  explicit XmlShape(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  std::string Name() {
    const size_t start = at_;
    while (at_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
            text_[at_] == '-' || text_[at_] == '.' || text_[at_] == ':')) {
      ++at_;
    }
    return std::string(text_.substr(start, at_ - start));
  }
  bool Element(std::string& name, int depth) {
    // The depth limit of 64 bounds the recursion, so deeply nested input fails instead of growing
    // the stack.
    if (depth > 64 || at_ >= text_.size() || text_[at_] != '<') return false;
    ++at_;
    name = Name();
    if (name.empty()) return false;
    for (;;) {
      SkipBlanks();
      if (at_ >= text_.size()) return false;
      // A self-closing tag ends the element at once, with no content and no closing tag.
      if (text_.substr(at_, 2) == "/>") {
        at_ += 2;
        return true;
      }
      if (text_[at_] == '>') break;
      if (Name().empty()) return false;
      SkipBlanks();
      if (at_ + 1 >= text_.size() || text_[at_] != '=') return false;
      ++at_;
      SkipBlanks();
      const char quote = text_[at_];
      if (quote != '"' && quote != '\'') return false;
      const size_t end = text_.find(quote, at_ + 1);
      // An attribute value that holds '<' counts as broken, which catches a reply where a quote
      // was lost and the value runs into the next tag.
      if (end == std::string_view::npos ||
          text_.substr(at_ + 1, end - at_ - 1).find('<') != std::string_view::npos) {
        return false;
      }
      at_ = end + 1;
    }
    ++at_;
    for (;;) {
      // Text content is jumped over: the scan goes straight to the next '<', which opens either a
      // child element or this element's closing tag.
      const size_t tag = text_.find('<', at_);
      if (tag == std::string_view::npos) return false;
      at_ = tag;
      if (text_.substr(at_, 2) == "</") {
        at_ += 2;
        // The closing tag must repeat the opening name, so crossed tags such as <a><b></a></b>
        // fail.
        if (Name() != name) return false;
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != '>') return false;
        ++at_;
        return true;
      }
      std::string child;
      if (!Element(child, depth + 1)) return false;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Where `reply` departs from `expected`, with some context.
std::string Difference(const std::string& expected, const std::string& reply) {
  size_t at = 0;
  while (at < expected.size() && at < reply.size() && expected[at] == reply[at]) ++at;
  // Shows up to 200 characters before the first differing one and 400 from there; a difference at
  // 250 prints both strings from index 50 to 449.
  const size_t from = at > 200 ? at - 200 : 0;
  return "expected ..." + expected.substr(from, 400) + "\nanswered ..." + reply.substr(from, 400);
}

class ConcurrentCommandsAbiTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    // The configuration goes into the working directory first: the copy loaded by the base SetUp
    // started before it existed, and Reload gives a copy that starts with factory mode in place.
    workDir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
    Reload();
    Start();
  }

  // Runs `body(thread)` on `count` threads at once and waits for all of them.
  static void OnThreads(std::vector<std::thread>& threads, int count,
                        const std::function<void(int)>& body) {
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  }

  // Records a reply that breaks a rule; gtest assertions stay on the main thread.
  void Fault(const std::string& what) {
    std::lock_guard lock(faultsLock_);
    // At most 20 faults are kept, so a run that fails everywhere still gives a readable report.
    if (faults_.size() < 20) faults_.push_back(what);
  }

  ScopedEnv sysroot_{"LANPROBE_SYSROOT", LANPROBE_FIXTURES_DIR "/several"};
  // The link test's settling pause shrinks to 50 ms, long enough for identifications to
  // overlap every run.
  ScopedEnv clock_{"LANPROBE_TIME_SCALE", "20"};
  std::mutex faultsLock_;
  std::vector<std::string> faults_;
};

TEST_F(ConcurrentCommandsAbiTest, IdCatalogRunsAndCancelsAtOnceKeepEveryReplyWhole) {
  const std::string firstId = library().Execute("<id/>");
  const std::string firstCatalog = library().Execute("<catalog/>");
  std::string root;
  ASSERT_TRUE(XmlShape::Check(firstId, root) && root == "idResult") << firstId;
  ASSERT_TRUE(XmlShape::Check(firstCatalog, root) && root == "catResult") << firstCatalog;
  ASSERT_NE(firstId.find("name=\"linkTest\""), std::string::npos) << firstId;

  constexpr int kIdThreads = 2;
  // Identifications and catalogs go on while runs remain, within these counts.
  constexpr int kDescribingAtLeast = 12;
  constexpr int kDescribingAtMost = 300;
  constexpr int kRunners = 3;
  constexpr int kRunsEach = 8;
  constexpr int kDevices = 6;
  const char* const kTests[] = {"linkTest", "speedTest", "MACaddrVerifyTest"};
  const std::set<std::string> kEndStates = {"passed", "failed", "canceled", "blocked"};

  std::atomic<int> runnersLeft{kRunners};
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  OnThreads(threads, kIdThreads, [&](int) {
    // Each describing thread makes at least 12 calls, keeps going while any runner is still busy,
    // and stops after 300 in every case.
    for (int i = 0; i < kDescribingAtMost && (i < kDescribingAtLeast || runnersLeft > 0); ++i) {
      const std::string reply = library().Execute("<id/>");
      if (reply != firstId) Fault("id answered differently:\n" + Difference(firstId, reply));
    }
  });
  OnThreads(threads, 1, [&](int) {
    for (int i = 0; i < kDescribingAtMost && (i < kDescribingAtLeast || runnersLeft > 0); ++i) {
      const std::string reply = library().Execute("<catalog/>");
      if (reply != firstCatalog)
        Fault("catalog answered differently:\n" + Difference(firstCatalog, reply));
    }
  });
  OnThreads(threads, kRunners, [&](int runner) {
    for (int i = 0; i < kRunsEach; ++i) {
      // Device and test both rotate with runner + i, so the runners overlap on adapters and tests;
      // runner 1 at i = 2 gives eth3 and kTests[0], linkTest.
      const std::string device = "eth" + std::to_string((runner + i) % kDevices);
      const std::string test = kTests[(runner + i) % std::size(kTests)];
      const std::string reply =
          library().Execute("<runTest device='" + device + "' test='" + test +
                            "' retries='0' loop='" + std::to_string(i) + "'/>");
      std::string name;
      // Fourteen is the length of currentState=" and the value runs to the next quote; with no
      // state at all the value stays empty and is not an end state.
      const size_t state = reply.find("currentState=\"");
      const std::string value =
          state == std::string::npos
              ? ""
              : reply.substr(state + 14, reply.find('"', state + 14) - state - 14);
      if (!XmlShape::Check(reply, name) || name != "testResult" || !kEndStates.contains(value)) {
        Fault(device + " " + test + " ended without a state:\n" + reply);
      }
      // Counted whatever the reply, so the final count checks that every run returned, while Fault
      // records whether each reply was well formed.
      ++runs;
    }
    // When the last runner finishes, the describing and cancelling loops end at their next check.
    --runnersLeft;
  });
  OnThreads(threads, 1, [&](int) {
    // Cancels go on only while runs remain, 2 ms apart and at most 5000 of them, and rotate over
    // the six adapters.
    for (int i = 0; runnersLeft.load() > 0 && i < 5000; ++i) {
      const std::string reply = library().Execute(
          "<cancelTest device='eth" + std::to_string(i % kDevices) + "' test='linkTest'/>");
      std::string name;
      if (!XmlShape::Check(reply, name) || name != "diagOutput") {
        Fault("cancel answered:\n" + reply);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Every thread is joined before anything is checked, so faults_ and runs are read only after all
  // writers are done.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(runs.load(), kRunners * kRunsEach);
  // Faults collected on the worker threads become gtest failures here, on the main thread.
  for (const std::string& fault : faults_) ADD_FAILURE() << fault;
  // Nothing is left claimed: a run on every adapter still starts.
  for (int d = 0; d < kDevices; ++d) {
    // A fresh run on each adapter must not come back blocked, which would mean an earlier run or
    // cancel left the adapter claimed.
    const std::string reply = library().Execute("<runTest device='eth" + std::to_string(d) +
                                                "' test='MACaddrVerifyTest' retries='0'/>");
    EXPECT_EQ(reply.find("currentState=\"blocked\""), std::string::npos) << reply;
  }
}

}  // namespace
}  // namespace lanprobe::testing
