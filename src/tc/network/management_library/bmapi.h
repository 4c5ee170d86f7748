// The Broadcom management library back end: diagnostics, driver suspension and firmware revisions.
#pragma once

#include <cstdint>

#include "contracts/bmapi_abi.h"
#include "tc/network/management_library/net_mapi.h"

namespace lanprobe {

class NetworkDevice;

class BMAPI : public NetMAPI {
 public:
  /// `device` is not owned and must outlive this object.
  explicit BMAPI(NetworkDevice* device) : device_(device) {}
  BMAPI(const BMAPI&) = delete;
  BMAPI& operator=(const BMAPI&) = delete;
  ~BMAPI() override = default;

  void Initialize() override;
  void Uninitialize() override;
  void RunDiagnostics(uint16_t testNumber, uint16_t* value) override;

  /// Suspends the adapter's driver; raises MdaError "Unable to suspend driver".
  void SuspendDriver(bmapi::Handle handle);
  /// Resumes the adapter's driver and waits (up to about 35 s) for its link; never raises.
  void ResumeDriver(bmapi::Handle handle);
  /// Sets the device's FWRev, PXERev and ASFRev from the library. Only the handle
  /// lookup's MdaError reaches the caller; other failures shorten it with a debug line.
  void AddBmapiInfo();

 private:
  NetworkDevice* device_;
};

/// The handle the diagnostics of adapter `interfaceName` need; for the 5706 family the
/// physical NIC that serves the adapter. Raises MdaError "Could not get device handle
/// using BMAPI".
void GetBmapiHandle(const char* interfaceName, bmapi::Handle* handle);
/// Whether `handle` is a 5706-family adapter; a failed query answers false.
bool IsBmapi5706Family(bmapi::Handle handle);
/// Whether `handle` is a 57710-family adapter; a failed query raises MdaError.
bool IsBmapi57710Family(bmapi::Handle handle);

/// The firmware revisions of a Broadcom (vendor 14E4), not excluded, device.
void AddBroadcomFirmwareInfo(NetworkDevice& device);
/// Broadcom devices whose revisions the library does not report.
bool IsExcludedBroadcomDevice(const NetworkDevice& device);

}  // namespace lanprobe
