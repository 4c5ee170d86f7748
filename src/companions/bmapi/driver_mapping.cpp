// Family and line speed codes from what the kernel says about an interface.
#include "driver_mapping.h"

#include <array>
#include <utility>

#include "contracts/bmapi_abi.h"

namespace lanprobe::bmapi {

uint32_t FamilyFromDriver(std::string_view driver) {
  if (driver == "bnx2") return kFamily5706[0];
  if (driver == "bnx2x") return kFamily57710;
  return kFamilyClassic;
}

uint32_t LineSpeedCode(long long megabitsPerSecond) {
  static constexpr std::array<std::pair<long long, uint32_t>, 15> kCodes = {{
      {10, 1},
      {100, 2},
      {1000, 3},
      {2500, 4},
      {5000, 5},
      {10000, 6},
      {20000, 7},
      {25000, 8},
      {40000, 9},
      {50000, 10},
      {56000, 11},
      {100000, 12},
      {200000, 13},
      {400000, 14},
      {800000, 15},
  }};
  if (megabitsPerSecond <= 0) return 0;
  for (const auto& [speed, code] : kCodes) {
    if (speed == megabitsPerSecond) return code;
  }
  return 255;
}

}  // namespace lanprobe::bmapi
