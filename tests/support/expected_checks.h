// The network checks the component offers, in the order it lists them: the one expected list
// that the assignment rule's tests, the interface's and the command line's compare with.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace lanprobe::expected {

using Names = std::vector<std::string>;

/// The checks that need the adapter's address, first on an adapter that has one.
inline const Names kGroupA = {"pingTest", "WOLTest", "heartbeatTest", "FileTransferTest"};
/// The checks of every adapter in factory mode, after group A.
inline const Names kGroupB = {"MACaddrVerifyTest", "linkTest",     "speedTest",
                              "MACBadAddrTest",    "MACRangeTest", "dupMacTest"};
/// The management library's checks of a Broadcom adapter, after the network checks.
inline const Names kBroadcom = {
    "MACRegTest",      "MIIRegTest",      "EEPROMTest",      "IntMemTest", "InterruptTest",
    "MacLoopbackTest", "PhyLoopbackTest", "ExtLoopbackTest", "LEDTest",    "NicFIFOTest",
    "NicLinkTest",     "NicSpeedTest",    "CPUTest"};

inline Names Join(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace lanprobe::expected
