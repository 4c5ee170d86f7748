// Access to PCI configuration space, physical memory and I/O ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lanprobe {

/// Largest PCI configuration transfer in one call.
inline constexpr size_t kMaxPciTransfer = 256;

/// Checks once (later calls answer the remembered result) whether the PCI
/// configuration space of some function can be read; 0 when it can, 1 otherwise.
int InitializePhysicalHardware();
/// True when InitializePhysicalHardware found readable PCI configuration space.
bool DriverAvailable();

/// Reads `length` bytes of the configuration space of PCI function (domain 0)
/// bus:device.function from register `offset`. 0 on success, 1 without access or
/// for a length above kMaxPciTransfer, otherwise the system error code. Bytes the
/// system does not let us read (past the end of the space, or beyond the first
/// 64 bytes for unprivileged users) read as zero, as unimplemented registers do;
/// when not one byte can be read the answer is EIO.
int DiagDriverGetPciSpace(void* buffer, size_t length, uint8_t bus, uint8_t device,
                          uint8_t function, uint8_t offset);
/// Writes `length` bytes from register `offset`; the same answers as reading,
/// and EIO when the system takes fewer bytes than asked.
int DiagDriverSetPciSpace(const void* buffer, size_t length, uint8_t bus, uint8_t device,
                          uint8_t function, uint8_t offset);

/// Reads `width` (1, 2 or 4) bytes of physical memory at `address` into `bytes`.
/// False without hardware access; raises MdaError when the read fails.
bool GetPhysicalMemory(uint64_t address, void* bytes, uint32_t width);
/// Writes `width` (1, 2 or 4) bytes to physical memory; as GetPhysicalMemory.
bool SetPhysicalMemory(uint64_t address, const void* bytes, uint32_t width);

/// One byte from I/O port `portBase` + `offset`; 0 without access or on failure.
uint8_t IoportIn(uint16_t portBase, uint16_t offset);
/// Writes one byte to I/O port `portBase` + `offset`; failures are only logged.
void IoportOut(uint16_t portBase, uint16_t offset, uint8_t value);

/// Forgets the remembered InitializePhysicalHardware result, and (when not
/// empty) replaces the memory and port devices, so tests can use plain files.
void ResetHardwareAccessForTesting(std::string memoryDevice = {}, std::string portDevice = {});

}  // namespace lanprobe
