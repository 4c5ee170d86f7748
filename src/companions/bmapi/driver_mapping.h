// What the library derives from a driver's name and a link's speed: family and speed codes.
#pragma once

#include <cstdint>
#include <string_view>

namespace lanprobe::bmapi {

/// Family code of any adapter that is neither a 5706 nor a 57710 (tg3, bnxt_en, others).
inline constexpr uint32_t kFamilyClassic = 1;

/// bnx2 → 5706 family (4), bnx2x → 57710 family (5), every other driver → classic.
uint32_t FamilyFromDriver(std::string_view driver);

/// Line speed code of a speed in Mbit/s: 0 for none detected (unknown, zero or negative),
/// 1/2/3 for 10/100/1000, and for faster links 4 (2.5G), 5 (5G), 6 (10G), 7 (20G), 8 (25G),
/// 9 (40G), 10 (50G), 11 (56G), 12 (100G), 13 (200G), 14 (400G), 15 (800G); any other
/// detected speed is 255.
uint32_t LineSpeedCode(long long megabitsPerSecond);

}  // namespace lanprobe::bmapi
