// Device set: natural name order and keep-the-first insertion.
#include "framework/device_set.h"

#include <cctype>

namespace lanprobe {
namespace {

bool IsDigit(char c) {
  // The cast keeps bytes above 127 from reaching isdigit as negative values, which is undefined
  // behaviour.
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Compares the decimal numbers that start at a and b without converting them,
// so digit runs of any length compare by value.
int CompareNumbersAt(std::string_view a, std::string_view b) {
  // Takes the run of digits at the start and drops leading zeros but keeps one digit: "007x" gives
  // "7", "000" gives "0".
  auto digits = [](std::string_view s) {
    size_t end = 0;
    while (end < s.size() && IsDigit(s[end])) ++end;
    size_t start = 0;
    while (start + 1 < end && s[start] == '0') ++start;
    return s.substr(start, end - start);
  };
  std::string_view x = digits(a);
  std::string_view y = digits(b);
  // Once the zeros are stripped, a longer run is the larger number, and runs of equal length
  // compare correctly as text: "10" against "9" gives 1 by length alone.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y) < 0 ? -1 : (x.compare(y) > 0 ? 1 : 0);
}

}  // namespace

// Trace for "eth2" and "eth10": at index 3 both hold digits, 2 is below 10, so the answer is -1.
// For "eth02" and "eth2" the numbers are equal, so the characters '0' and '2' decide and "eth02"
// comes first. The answer is 0 only when every character matches, so names equal under this order
// are identical strings.
int CompareDeviceNames(std::string_view a, std::string_view b) {
  for (size_t i = 0;; ++i) {
    unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    // A position past the end reads as 0, which is below any character, so a name that is a prefix
    // of another sorts first.
    if (ca == 0 && cb == 0) return 0;
    if (IsDigit(static_cast<char>(ca)) && IsDigit(static_cast<char>(cb))) {
      int numbers = CompareNumbersAt(a.substr(i), b.substr(i));
      if (numbers != 0) return numbers;
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

DeviceSet::DeviceSet(const DeviceSet& other) {
  std::shared_lock lock(other.mutex_);
  // Each device is cloned under the source's shared lock. The cast is needed because Clone answers
  // a Persistent.
  for (const auto& [name, device] : other.devices_) {
    std::unique_ptr<Persistent> copy = device->Clone();
    devices_.emplace(name, std::unique_ptr<Device>(static_cast<Device*>(copy.release())));
  }
}

DeviceSet& DeviceSet::operator=(const DeviceSet& other) {
  if (this != &other) {
    // The copy is built before mutex_ is taken, so this set is locked only for the swap-in and the
    // two locks are never held together.
    DeviceSet copy(other);
    std::unique_lock lock(mutex_);
    devices_ = std::move(copy.devices_);
  }
  return *this;
}

DeviceSet::DeviceSet(DeviceSet&& other) noexcept {
  std::unique_lock lock(other.mutex_);
  devices_ = std::move(other.devices_);
}

DeviceSet& DeviceSet::operator=(DeviceSet&& other) noexcept {
  if (this != &other) {
    // scoped_lock takes both mutexes without deadlocking against a move in the opposite direction.
    std::scoped_lock lock(mutex_, other.mutex_);
    devices_ = std::move(other.devices_);
  }
  return *this;
}

Device* DeviceSet::Insert(std::unique_ptr<Device> device) {
  if (!device) return nullptr;
  // The name is copied before `device` is moved into the map.
  std::string name = device->name();
  std::unique_lock lock(mutex_);
  // When the name is already present, try_emplace leaves `device` untouched; it is destroyed on
  // return, and the device already in the set is answered.
  auto [position, inserted] = devices_.try_emplace(std::move(name), std::move(device));
  return position->second.get();
}

Device* DeviceSet::Find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  // The comparator is transparent, so the lookup takes a string_view without building a string.
  auto position = devices_.find(name);
  return position == devices_.end() ? nullptr : position->second.get();
}

size_t DeviceSet::Size() const {
  std::shared_lock lock(mutex_);
  return devices_.size();
}

void DeviceSet::Clear() {
  std::unique_lock lock(mutex_);
  devices_.clear();
}

std::vector<Device*> DeviceSet::Snapshot() const {
  // Only the collection of the pointers is guarded; the vector returned is not tied to the lock.
  std::shared_lock lock(mutex_);
  std::vector<Device*> devices;
  devices.reserve(devices_.size());
  for (const auto& [name, device] : devices_) devices.push_back(device.get());
  return devices;
}

}  // namespace lanprobe
