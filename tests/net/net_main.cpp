// Entry point of the network tests: a private network first, while the process has one thread.
#include <gtest/gtest.h>

#include "net/net_lab.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lanprobe::testing::EnterPrivateNetwork();
  return RUN_ALL_TESTS();
}
