// The process-wide host link.
#include "framework/host_link.h"

#include <atomic>

namespace lanprobe {
namespace {

// Read on every thread that runs a command; set only while no command is inside.
std::atomic<HostLink*> g_hostLink{nullptr};

}  // namespace

HostLink* CurrentHostLink() {
  return g_hostLink.load();
}

void SetHostLink(HostLink* link) {
  g_hostLink.store(link);
}

}  // namespace lanprobe
