// The library's handle for an adapter, and the adapter families that decide how to find it.
#include <new>
#include <vector>

#include "common/debug_log.h"
#include "tc/network/management_library/bmapi.h"
#include "tc/network/management_library/bmapi_calls.h"
#include "tc/network/management_library/bmapi_library.h"
#include "tc/network/management_library/bmapi_record.h"

namespace lanprobe {

namespace {

// The one caption for every handle failure, whichever library call raised it.
constexpr const char* kNoHandleCaption = "Could not get device handle using BMAPI";
// The results of FindPhysicalNic; only kSearchFound means `physical` was written.
constexpr bmapi::ResultCode kSearchFound = 0;
constexpr bmapi::ResultCode kSearchNoMemory = 1;
constexpr bmapi::ResultCode kSearchNotFound = 204;

/// The family code of `handle`; `result` receives the library's answer to the query.
uint32_t FamilyCode(bmapi::Handle handle, bmapi::ResultCode& result) {
  // The record is zero-filled before the call, and the family is read whatever the result, so
  // callers must check `result` before trusting it.
  BmapiRecord record(bmapi::kPhyNicSize, bmapi::kPhyNicVersion);
  result = Bmapi().BmapiGetPhyNic(handle, record.data());
  if (result != bmapi::kOk) DebugPrint("BmapiGetPhyNic() failed! %u\n", result);
  return record.U32(bmapi::kPhyNicFamilyOffset);
}

/// The physical NIC that serves adapter `adapter`, or a non-zero search result.
bmapi::ResultCode FindPhysicalNic(bmapi::Handle adapter, bmapi::Handle* physical) {
  const BmapiLibrary& library = Bmapi();
  uint32_t count = 0;
  bmapi::ResultCode result = library.BmapiGetNumPhyNic(&count);
  if (result != bmapi::kOk) {
    DebugPrint("BmapiGetNumPhyNic() failed! %u\n", result);
    ThrowBmapiFailure(kNoHandleCaption, result);
  }
  std::vector<uint8_t> list;
  try {
    // The size is computed in size_t so the product of count and entry size cannot wrap in 32
    // bits; an allocation failure is returned as kSearchNoMemory instead of raising. A count of 0
    // leaves the loop empty and the search ends as not found.
    list.assign(static_cast<size_t>(count) * bmapi::kPhyNicListEntrySize, 0);
  } catch (const std::bad_alloc&) {
    return kSearchNoMemory;
  }
  result = library.BmapiGetAllPhyNic(list.data(), count);
  if (result != bmapi::kOk) {
    DebugPrint("BmapiGetAllPhyNic() failed! %u\n", result);
    ThrowBmapiFailure(kNoHandleCaption, result);
  }
  for (uint32_t entry = 0; entry < count; ++entry) {
    const uint8_t* at = list.data() + static_cast<size_t>(entry) * bmapi::kPhyNicListEntrySize +
                        bmapi::kPhyNicListHandleOffset;
    // The handle is stored little-endian: bytes 01 02 00 00 give 0x201.
    const bmapi::Handle candidate = static_cast<bmapi::Handle>(at[0]) | (at[1] << 8) |
                                    (at[2] << 16) | (static_cast<bmapi::Handle>(at[3]) << 24);
    BmapiRecord relation(bmapi::kRelationSize, bmapi::kRelationVersion);
    // A candidate whose relation query fails is skipped, and the first one whose adapter handle
    // matches is returned.
    if (library.BmapiGetPhyNicRelation(candidate, relation.data()) == bmapi::kOk &&
        relation.U32(bmapi::kRelationAdapterHandleOffset) == adapter) {
      *physical = candidate;
      return kSearchFound;
    }
  }
  return kSearchNotFound;
}

}  // namespace

bool IsBmapi5706Family(bmapi::Handle handle) {
  bmapi::ResultCode result = bmapi::kOk;
  const uint32_t family = FamilyCode(handle, result);
  // A failed family query counts as "not 5706", so GetBmapiHandle then keeps the adapter handle.
  if (result != bmapi::kOk) return false;
  for (uint32_t code : bmapi::kFamily5706) {
    if (family == code) return true;
  }
  return false;
}

bool IsBmapi57710Family(bmapi::Handle handle) {
  bmapi::ResultCode result = bmapi::kOk;
  const uint32_t family = FamilyCode(handle, result);
  // Unlike the 5706 test, a failed query raises here, which AddBmapiInfo catches and logs.
  if (result != bmapi::kOk) ThrowBmapiFailure(kNoHandleCaption, result);
  return family == bmapi::kFamily57710;
}

void GetBmapiHandle(const char* interfaceName, bmapi::Handle* handle) {
  bmapi::Handle adapter = 0;
  const bmapi::ResultCode result = Bmapi().BmapiGetHandleByServiceName(interfaceName, &adapter);
  if (result != bmapi::kOk) {
    DebugPrint("BmapiGetHandleByServiceName() failed! %u\n", result);
    ThrowBmapiFailure(kNoHandleCaption, result);
  }
  DebugPrint("BmapiGetHandleByServiceName() succeeded\n");
  if (!IsBmapi5706Family(adapter)) {
    *handle = adapter;
    return;
  }
  // A 5706-family handle names the adapter; the diagnostics need its physical NIC.
  bmapi::Handle physical = 0;
  // Both no memory and no match end in the same MdaError; the failing calls inside FindPhysicalNic
  // raise their own error first.
  if (FindPhysicalNic(adapter, &physical) != kSearchFound) {
    DebugPrint("Unable to get the Handle using BMAPI!\n");
    throw MdaError(kNoHandleCaption, "BMAPI_FIND_DEVICE_FAILED", "");
  }
  *handle = physical;
}

}  // namespace lanprobe
