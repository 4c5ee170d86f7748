// The component's devices, kept in natural name order (eth2 before eth10).
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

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

/// Safe to use from several threads: identification inserts while runs look names up.
/// A device stays in the set, at the same address, until the set is cleared or destroyed,
/// which happens only while no command is inside the component.
class DeviceSet {
 public:
  using Map = std::map<std::string, std::unique_ptr<Device>, DeviceNameLess>;

  DeviceSet() = default;
  DeviceSet(const DeviceSet& other);
  DeviceSet& operator=(const DeviceSet& other);
  DeviceSet(DeviceSet&& other) noexcept;
  DeviceSet& operator=(DeviceSet&& other) noexcept;

  /// Adds the device unless one of an equal name is present; answers the device kept.
  Device* Insert(std::unique_ptr<Device> device);
  Device* Find(std::string_view name) const;
  size_t Size() const;
  void Clear();
  /// The devices at this moment, in name order.
  std::vector<Device*> Snapshot() const;

  /// Walking the map directly is for a set that no other thread changes meanwhile
  /// (saving, copying); everything else takes a Snapshot.
  Map::const_iterator begin() const { return devices_.begin(); }
  Map::const_iterator end() const { return devices_.end(); }

 private:
  mutable std::shared_mutex mutex_;
  Map devices_;
};

}  // namespace lanprobe
