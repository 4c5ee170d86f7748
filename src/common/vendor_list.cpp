// PCI vendor names: the vendor list file, read once, searched by id.
#include "common/vendor_list.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/debug_log.h"

namespace lanprobe {
namespace {

constexpr const char* kVendorFile = "./pcivendors.txt";
constexpr size_t kNameColumn = 5;  // four hex digits and one separator

struct VendorEntry {
  uint16_t id;
  std::string name;
};

std::mutex g_mutex;
bool g_loaded = false;
std::vector<VendorEntry> g_vendors;  // file order

void ParseLine(const char* line, std::vector<VendorEntry>& vendors) {
  if (!std::isxdigit(static_cast<unsigned char>(line[0]))) return;
  char* end = nullptr;
  const unsigned long id = std::strtoul(line, &end, 16);
  if (id > 0xFFFF) return;  // not a vendor id
  std::string name;
  if (std::strlen(line) > kNameColumn) name = line + kNameColumn;
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
  vendors.push_back({static_cast<uint16_t>(id), std::move(name)});
}

void LoadVendors() {
  std::FILE* file = std::fopen(kVendorFile, "r");
  if (file == nullptr) {
    DebugPrint("unable to open %s\n", kVendorFile);
    return;
  }
  char line[1024];
  bool continuation = false;  // the rest of a line longer than the buffer
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const bool complete = std::strchr(line, '\n') != nullptr;
    if (!continuation) ParseLine(line, g_vendors);
    continuation = !complete;
  }
  std::fclose(file);
}

}  // namespace

bool GetVendorName(uint16_t vendorId, std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) {
    g_loaded = true;
    LoadVendors();
  }
  // Binary search over the file order: an unsorted file misses entries.
  long low = 0;
  long high = static_cast<long>(g_vendors.size()) - 1;
  while (low <= high) {
    const long middle = (low + high) / 2;
    const VendorEntry& entry = g_vendors[static_cast<size_t>(middle)];
    if (entry.id == vendorId) {
      name = entry.name;
      return true;
    }
    if (vendorId < entry.id) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

void ResetVendorListForTesting() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_loaded = false;
  g_vendors.clear();
}

}  // namespace lanprobe
