// The fixture of the checks that read a list of MAC prefixes from the write directory, and the
// table-driven run that both of them use.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "interface/write_directory.h"
#include "support/generic_network_test_support.h"

namespace lanprobe::testing {

class MacListFixture : public GenericNetworkTestFixture {
 protected:
  void SetUp() override {
    GenericNetworkTestFixture::SetUp();
    // The lists are read from the write directory; without QXDIAGSWRITEDIR that
    // is the working directory, here the fixture's temporary one.
    if (WriteDirectory() != ".") GTEST_SKIP() << "QXDIAGSWRITEDIR is set";
  }

  struct Case {
    const char* list;     // nullptr: no file
    const char* outcome;  // "passed", or "<caption>|<error text>"
  };

  /// Runs a new `Check` once per case, with `file` holding the case's list.
  template <class Check>
  void ExpectOutcomes(const char* file, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.list != nullptr ? c.list : "(none)");
      std::remove(file);
      if (c.list != nullptr) dir_.Write(file, c.list);
      Check test(device_);
      const std::string outcome = c.outcome;
      if (outcome == "passed") {
        EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
      } else {
        const size_t bar = outcome.find('|');
        EXPECT_THAT(Outcome(RunAsHost(test)),
                    FailedWith(outcome.substr(0, bar), outcome.substr(bar + 1)));
      }
    }
  }
};

}  // namespace lanprobe::testing
