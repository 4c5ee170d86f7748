// A vendor management library as the vendor-library tests drive it.
#pragma once

#include <cstdint>

namespace lanprobe {

class NetMAPI {
 public:
  virtual ~NetMAPI() = default;
  /// Opens the library; raises MdaError when it cannot.
  virtual void Initialize() = 0;
  /// Closes the library; never raises.
  virtual void Uninitialize() = 0;
  /// Runs diagnostic `testNumber`; `value` carries the LED blink count in and the
  /// detected speed in Mbit/s out. A failed diagnostic raises MdaError.
  virtual void RunDiagnostics(uint16_t testNumber, uint16_t* value) = 0;
};

}  // namespace lanprobe
