// Path resolution of the sysfs readers: the same answers as std::filesystem::canonical.
#include "tc/network/linux/sysfs_net.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> Canonical(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// A tree laid out as sysfs is: relative links across directories, links to links, and the
// odd ones (leading nowhere, in a loop).
TEST(SysfsNetTest, ResolvedPathIsCanonical) {
  testing::ScopedTempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "devices/pci0000:00/0000:00:03.0/virtio2/net/eth0");
  std::ofstream(root / "devices/pci0000:00/0000:00:03.0/vendor") << "0x1af4\n";
  fs::create_directories(root / "class/net");
  fs::create_symlink("../../devices/pci0000:00/0000:00:03.0/virtio2/net/eth0",
                     root / "class/net/eth0");
  fs::create_symlink("../../../virtio2",
                     root / "devices/pci0000:00/0000:00:03.0/virtio2/net/eth0/device");
  fs::create_symlink("eth0", root / "class/net/alias");
  fs::create_symlink("nowhere", root / "class/net/dangling");
  fs::create_symlink("loop", root / "class/net/loop");
  for (const char* relative :
       {"class/net/eth0/device", "class/net/alias/device/../vendor", "class/net/eth0/./device/.",
        "class/net/dangling", "class/net/loop", "class/net/none", "class/net/eth0/device/x/..",
        "devices/pci0000:00/0000:00:03.0/vendor", ""}) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(ResolvedPath((root / relative).string()), Canonical(root / relative));
  }
  EXPECT_EQ(ResolvedPath("/"), fs::path("/"));
  EXPECT_EQ(ResolvedPath(""), std::nullopt);
}

}  // namespace
}  // namespace lanprobe
