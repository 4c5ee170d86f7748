// Shared by the suites of the generic network tests: a fresh working directory,
// a fast clock, one adapter, runs as a host sees them, and the identity checks.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "framework/check.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/network_device.h"

namespace lanprobe::testing {

class GenericNetworkTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // One-second pauses and lock waits cost nothing.
    SetClockSpeed(1000);
    SetDebugEnabled(false);
    ResetTranslator();
    device_.setDescription("Test Adapter");
    device_.setInterfaceId("eth7");
    device_.setMacAddress("00-1A-4B-12-34-56");
  }
  void TearDown() override {
    SetClockSpeed(1);
    SetDebugEnabled(false);
    ResetTranslator();
  }

  /// Runs the test as the host's runTest request does (no retries unless the
  /// attributes ask); answers the testResult element.
  static XmlObject RunAsHost(lanprobe::Test& test, const std::string& attributes = "") {
    XmlObject request("<runTest device='eth0' test='" + test.name() + "' retries='0' " +
                      attributes + "/>");
    return XmlObject(test.run(request));
  }

  ScopedTempDir dir_{true};
  NetworkDevice device_{"eth0"};
};

/// "passed", or "failed: <caption> | <error text>" for a failed result.
inline std::string Outcome(const XmlObject& result) {
  const std::string state = result.GetAttribute("currentState");
  const auto errors = result.FindChildren("error");
  if (errors.empty()) return state;
  return state + ": " + errors.front()->GetAttribute("caption") + " | " + errors.front()->value;
}

/// The outcome of a failed run on the fixture's adapter ("Test Adapter") that
/// ran on some processor.
inline ::testing::Matcher<std::string> FailedWith(const std::string& caption,
                                                  const std::string& detail) {
  return ::testing::MatchesRegex("failed: " + caption + " \\| Test Adapter, " +
                                 (detail.empty() ? "" : detail + ", ") + "Ran on CPU [0-9]+");
}

/// Element names and attributes in document order, children after their parent.
inline std::string Describe(const XmlObject& element) {
  std::string text = element.name;
  for (const XmlAttribute& attribute : element.Attributes()) {
    text += " " + attribute.name + "='" + attribute.value + "'";
  }
  for (const XmlObject& child : element.Children()) text += "; " + Describe(child);
  return text;
}

/// The `test` element's flag attributes for the letters set in `flags` (the
/// letters of the assignment table: I M E W Q C L S F).
inline std::string CatalogFlags(const std::string& flags) {
  auto bit = [&flags](char letter) { return flags.find(letter) != std::string::npos ? "1" : "0"; };
  return std::string(" interactive='") + bit('I') + "' requiresMedia='" + bit('M') +
         "' requiresEquipment='" + bit('E') + "' quick='" + bit('Q') + "' complete='" + bit('C') +
         "' requiresWindow='" + bit('W') + "' localOnly='" + bit('L') + "' singleThread='" +
         bit('S') + "' destructive='0' romTest='0' fieldtest='" + bit('F') + "'";
}

inline const std::string kRetriesParameter =
    "; parameter name='retries' caption='Retries' description='Number of retries if test "
    "fails' type='int' min='0' max='5' defaultValue='1'";

/// Checks what every generic network test shares: an exclusive run, and a
/// saved form, clone and assignment that keep its catalog entry.
template <class T>
void ExpectPersistentTest(T& test, const char* className) {
  EXPECT_TRUE(test.needsExclusiveDevice());
  EXPECT_STREQ(test.ClassName(), className);
  const std::string entry = test.catalogEntry();

  ASSERT_NE(PersistenceFactory::Instance().Find(className), nullptr);
  std::stringstream bytes;
  {
    optstream out(bytes);
    out.WriteObject(&test);
  }
  {
    iptstream in(bytes);
    std::unique_ptr<Persistent> restored = in.ReadObject();
    auto* typed = dynamic_cast<T*>(restored.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->catalogEntry(), entry);
  }

  std::unique_ptr<Persistent> clone = test.Clone();
  ASSERT_NE(dynamic_cast<T*>(clone.get()), nullptr);
  EXPECT_EQ(static_cast<T&>(*clone).catalogEntry(), entry);

  T assigned;
  EXPECT_EQ(assigned.Assign(test), &assigned);
  EXPECT_EQ(assigned.catalogEntry(), entry);
  XmlObject other;
  EXPECT_EQ(assigned.Assign(other), nullptr);
}

}  // namespace lanprobe::testing
