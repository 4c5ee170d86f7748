// The component's devices, kept in natural name order (eth2 before eth10).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/device.h"

namespace lanprobe {

/// Natural name order: where both names hold a decimal number at the same place,
/// the numbers decide; otherwise (and for equal numbers) the characters do.
int CompareDeviceNames(std::string_view a, std::string_view b);

struct DeviceNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return CompareDeviceNames(a, b) < 0;
  }
};

class DeviceSet {
 public:
  using Map = std::map<std::string, std::unique_ptr<Device>, DeviceNameLess>;

  DeviceSet() = default;
  DeviceSet(const DeviceSet& other);
  DeviceSet& operator=(const DeviceSet& other);
  DeviceSet(DeviceSet&&) noexcept = default;
  DeviceSet& operator=(DeviceSet&&) noexcept = default;

  /// Adds the device unless one of an equal name is present; answers the device kept.
  Device* Insert(std::unique_ptr<Device> device);
  Device* Find(std::string_view name) const;
  size_t Size() const { return devices_.size(); }
  void Clear() { devices_.clear(); }

  Map::const_iterator begin() const { return devices_.begin(); }
  Map::const_iterator end() const { return devices_.end(); }

 private:
  Map devices_;
};

}  // namespace lanprobe
