// pci.ids look-ups: the same names as libpci on the machine's file and on files with every
// kind of line libpci accepts, and odd lines that leave out only their own names.
#include "pci_ids/pci_id_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "pci_ids/chunked_text.h"
#include "pci_ids/linux/pci_ids_file.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/pci_device_name.h"

extern "C" {
#include <pci/pci.h>
}

namespace lanprobe {
namespace {

using Ids = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>;  // vendor, device, sub ids

// A file that libpci cannot parse is a mistake of the test's own fixture.
__attribute__((noreturn, format(printf, 1, 2))) void FixtureError(char* format, ...) {
  std::fprintf(stderr, "libpci: %s\n", format);
  std::abort();
}
__attribute__((format(printf, 1, 2))) void Quiet(char* /*format*/, ...) {}

// libpci's answers for one pci.ids file, as the code it replaces asked for them.
class Libpci {
 public:
  explicit Libpci(std::string path = {}) : path_(std::move(path)), access_(pci_alloc()) {
    access_->error = FixtureError;
    access_->warning = Quiet;
    access_->debug = Quiet;
    access_->id_lookup_mode = PCI_LOOKUP_NO_HWDB;
    if (!path_.empty()) pci_set_name_list_path(access_, path_.data(), 0);
  }
  ~Libpci() { pci_cleanup(access_); }
  Libpci(const Libpci&) = delete;
  Libpci& operator=(const Libpci&) = delete;

  template <typename... Args>
  std::optional<std::string> Name(int flags, Args... ids) {
    char buffer[256];
    const char* found =
        pci_lookup_name(access_, buffer, sizeof buffer, flags | PCI_LOOKUP_NO_NUMBERS, ids...);
    if (found == nullptr) return std::nullopt;
    return std::string(found);
  }

 private:
  std::string path_;
  pci_access* access_;
};

std::optional<std::string> Ours(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  return LibpciBufferName(*name, 256);
}

// Every name that `ids` ask for, from both readers: vendors (and subsystem vendors),
// devices, and subsystems.
void ExpectSameNames(Libpci& libpci, const PciIdDatabase& ours, const std::set<Ids>& all) {
  std::set<uint16_t> vendors;
  std::set<std::pair<uint16_t, uint16_t>> devices;
  for (const auto& [v, d, sv, sd] : all) {
    vendors.insert(v);
    vendors.insert(sv);
    devices.emplace(v, d);
  }
  for (const uint16_t v : vendors) {
    SCOPED_TRACE(::testing::Message() << "vendor " << std::hex << v);
    EXPECT_EQ(Ours(ours.Vendor(v)), libpci.Name(PCI_LOOKUP_VENDOR, int{v}));
  }
  for (const auto& [v, d] : devices) {
    SCOPED_TRACE(::testing::Message() << "device " << std::hex << v << ":" << d);
    EXPECT_EQ(Ours(ours.Device(v, d)), libpci.Name(PCI_LOOKUP_DEVICE, int{v}, int{d}));
  }
  for (const auto& [v, d, sv, sd] : all) {
    SCOPED_TRACE(::testing::Message()
                 << "subsystem " << std::hex << v << ":" << d << " " << sv << ":" << sd);
    EXPECT_EQ(
        Ours(ours.Subsystem(v, d, sv, sd)),
        libpci.Name(PCI_LOOKUP_SUBSYSTEM | PCI_LOOKUP_DEVICE, int{v}, int{d}, int{sv}, int{sd}));
  }
}

// The ids written in a pci.ids text and their neighbours: unknown ids next to known ones, at
// the first and last entries of each block. Of a device's subsystems, the first and the last.
std::set<Ids> IdsAround(const std::string& text) {
  std::set<Ids> all;
  std::istringstream in(text);
  std::string line;
  unsigned v = 0, d = 0, sv = 0, sd = 0;
  std::optional<Ids> lastSubsystem;
  const auto around = [&](unsigned vendor, unsigned device, unsigned subVendor,
                          unsigned subDevice) {
    for (int delta : {-1, 0, 1}) {
      all.emplace(vendor, device, subVendor, (subDevice + delta) & 0xFFFF);
      all.emplace(vendor, device, (subVendor + delta) & 0xFFFF, subDevice);
    }
  };
  const auto endOfDevice = [&] {
    if (lastSubsystem) {
      const auto& [a, b, c, e] = *lastSubsystem;
      around(a, b, c, e);
    }
    lastSubsystem.reset();
  };
  bool firstOfDevice = false;
  while (std::getline(in, line)) {
    if (line.rfind("\t\t", 0) == 0 && std::sscanf(line.c_str(), "\t\t%4x %4x", &sv, &sd) == 2) {
      if (firstOfDevice) around(v, d, sv, sd);
      firstOfDevice = false;
      lastSubsystem = Ids(v, d, sv, sd);
    } else if (line.rfind("\t", 0) == 0 && std::sscanf(line.c_str(), "\t%4x", &d) == 1) {
      endOfDevice();
      firstOfDevice = true;
      for (int delta : {-1, 0, 1}) all.emplace(v, (d + delta) & 0xFFFF, v, (d + delta) & 0xFFFF);
    } else if (std::sscanf(line.c_str(), "%4x", &v) == 1) {
      endOfDevice();
      for (int delta : {-1, 0, 1}) all.emplace((v + delta) & 0xFFFF, 0, 0, 0);
    }
  }
  endOfDevice();
  for (const Ids& edge : {Ids{0, 0, 0, 0}, Ids{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}}) all.insert(edge);
  return all;
}

TEST(PciIdDatabaseTest, MachineFileGivesLibpcisNames) {
  const auto file = PciIdsFile::LoadLibpciDefault();
  if (file->database() == nullptr) GTEST_SKIP() << "no uncompressed pci.ids on this machine";
  std::FILE* in = std::fopen(file->path().c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string text;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, got);
  std::fclose(in);

  Libpci libpci;
  const std::set<Ids> all = IdsAround(text);
  ASSERT_GT(all.size(), 10000u);
  ExpectSameNames(libpci, *file->database(), all);
  // The component's own look-up goes through the same file.
  EXPECT_EQ(LookupPciDeviceName(0x1AF4, 0x1041),
            libpci.Name(PCI_LOOKUP_DEVICE, 0x1AF4, 0x1041).value_or(""));
}

// Every kind of line libpci reads, spelled every way it accepts.
std::string AcceptedLines() {
  std::string text =
      "# comment\n"
      "\n"
      "   \t\n"
      "  # indented comment\n"
      "0001  First vendor\n"
      "\t0001  Tab-led device\n"
      "\t\t0001 0001  Its own subsystem\n"
      "\t\t00ab 00CD\t\tSubsystem after tabs\n"
      "\t\t# a comment between subsystems\n"
      "\t\t0001 0002  Trailing blanks, one kept  \n"
      "\t0002\tDevice after one tab\r\n"
      "\t\t0001 0003  Name with CR\r\n"
      "\tABCD  Upper-case device\n"
      "00f0  Vendor of the generic subsystems\n"
      "1AF4  Second vendor \n"
      "\t1000  Device of the second\n"
      "\t0001  ";
  text.append(300, 'n');  // cut by the 256-byte buffer
  text +=
      "\n"
      "\t1002  Subsystem equal to the device\n"
      "0100  Vendor out of order\n"  // libpci takes it: found all the same
      "\t0001  Device of the vendor out of order\n"
      "X 01  Block of another letter\n"
      "\t0002  Not a device of 1af4\n"
      "S 00f0\n"
      "\t0005  Generic subsystem\n"
      "C 02  Network controller\n"
      "\t00  Ethernet controller\n"
      "\t\t01  Prog if\n"
      "ffff  Last vendor\n"
      "\tffff  Last device";  // no line end
  return text;
}

TEST(PciIdDatabaseTest, EveryAcceptedSpellingGivesLibpcisNames) {
  testing::ScopedTempDir dir;
  dir.Write("pci.ids", AcceptedLines());
  Libpci libpci(dir.File("pci.ids"));
  const auto file = PciIdsFile::Load(dir.File("pci.ids"));
  ASSERT_NE(file->database(), nullptr);
  std::set<Ids> all = IdsAround(AcceptedLines());
  for (const Ids& more :
       {Ids{0x1AF4, 0x1002, 0x1AF4, 0x1002}, Ids{0x1AF4, 0x1000, 0x00F0, 5}, Ids{0, 0, 0x00F0, 5},
        Ids{0x1AF4, 0x0002, 0x1AF4, 2}, Ids{0x0001, 0x0002, 0x0001, 0x0003}}) {
    all.insert(more);
  }
  ExpectSameNames(libpci, *file->database(), all);
  // A few answers spelled out, so that a libpci that read differently shows here.
  const PciIdDatabase& ours = *file->database();
  EXPECT_EQ(ours.Device(1, 1), "Tab-led device");
  EXPECT_EQ(ours.Subsystem(1, 1, 1, 2), "Trailing blanks, one kept ");
  EXPECT_EQ(ours.Device(1, 2), "Device after one tab");
  EXPECT_EQ(ours.Vendor(0x1AF4), "Second vendor");
  EXPECT_EQ(Ours(ours.Device(0x1AF4, 1)), std::string(252, 'n') + "...");
  EXPECT_EQ(ours.Subsystem(0x1AF4, 0x1000, 0xF0, 5), "Generic subsystem");
  EXPECT_EQ(ours.Device(0xFFFF, 0xFFFF), "Last device");
  EXPECT_EQ(ours.Device(0x0100, 1), "Device of the vendor out of order");
}

// Lines libpci stops at.
std::string OddLines() {
  std::string text =
      "0001  Before\n"
      "\t0001  Kept\n"
      "\t1001  \n"  // no name
      "\tzz01  Bad device id\n"
      "\t\t0001 0001  Under the bad device, after a good one\n"
      "\t0002  Kept after a bad line\n"
      "\t\t0001 0001  Subsystem kept\n"
      "\t\t0001 00g1  Bad subsystem id\n"
      "\t\t\t0001  Nested too deep\n";
  constexpr char kNul[] = "\t0003  Has a NUL \0 in it\n";
  text.append(kNul, sizeof kNul - 1);
  text += "\t0004";
  text.append(1100, 'x');  // longer than libpci's line buffer
  text +=
      "\n"
      "\t0005  Kept after a long line\n"
      "00g2  Bad vendor id\n"
      "\t0001  Device of the bad vendor\n"
      "0003\n"
      "\t0001  Device of a vendor without a name\n"
      "S 0009\n"
      "\t0001  Generic subsystems of an unknown vendor\n"
      "0004  Good again\n"
      "\t0001  Device\n"
      "0004  Second block of the same vendor\n"
      "\t0002  Not read\n";
  return text;
}

// Each odd line leaves out its own name and what hangs under it; the lines around it keep
// theirs.
TEST(PciIdDatabaseTest, OddLinesLeaveOutOnlyTheirNames) {
  const std::string text = OddLines();
  const PciIdDatabase ids(text);
  EXPECT_EQ(ids.Vendor(1), "Before");
  EXPECT_EQ(ids.Device(1, 1), "Kept");
  EXPECT_EQ(ids.Device(1, 0x1001), std::nullopt);
  EXPECT_EQ(ids.Device(1, 2), "Kept after a bad line");
  EXPECT_EQ(ids.Subsystem(1, 2, 1, 1), "Subsystem kept");
  EXPECT_EQ(ids.Device(1, 3), std::nullopt);
  EXPECT_EQ(ids.Device(1, 4), std::nullopt);
  EXPECT_EQ(ids.Device(1, 5), "Kept after a long line");
  EXPECT_EQ(ids.Vendor(2), std::nullopt);
  EXPECT_EQ(ids.Vendor(3), std::nullopt);
  EXPECT_EQ(ids.Device(3, 1), std::nullopt);
  EXPECT_EQ(ids.Subsystem(5, 5, 9, 1), std::nullopt);
  EXPECT_EQ(ids.Vendor(4), "Good again");
  EXPECT_EQ(ids.Device(4, 1), "Device");
  EXPECT_EQ(ids.Device(4, 2), std::nullopt);
}

// Device lines in and out of order within their vendor's block.
std::string DeviceOrder() {
  return "0001  Sorted\n"
         "\t0001  One\n"
         "\t0002  Two\n"
         "\t\t0001 0001  Under two\n"
         "\t00aa  Lower-case\n"
         "\t00AB  Upper-case\n"
         "\t0100  Last\n"
         "0002  Out of order\n"
         "\t0005  Five\n"
         "\t0003  Three\n"
         "\t0009  Nine\n"
         "\t\t0001 0003  Under nine\n"
         "\t0001  One, added at the end\n"
         "# a comment between blocks\n"
         "0003  After a comment\n"
         "\t0007  Seven\n";
}

// Ids given twice, which libpci refuses as a whole: the first line counts.
std::string RepeatedIds() {
  return "0001  First\n"
         "\t0002  Two, first\n"
         "\t\t0003 0001  Under the first two\n"
         "\t0002  Two, again\n"
         "\t\t0003 0002  Under the second two\n"
         "\t0003  Three\n"
         "0002  Out of order\n"
         "\t0005  Five, first\n"
         "\t0001  One\n"
         "\t0005  Five, again\n"
         "0002  Vendor again\n"
         "\t0006  Six of the vendor again\n";
}

TEST(PciIdDatabaseTest, DeviceOrderGivesLibpcisNames) {
  testing::ScopedTempDir dir;
  dir.Write("pci.ids", DeviceOrder());
  Libpci libpci(dir.File("pci.ids"));
  const auto file = PciIdsFile::Load(dir.File("pci.ids"));
  ASSERT_NE(file->database(), nullptr);
  ExpectSameNames(libpci, *file->database(), IdsAround(DeviceOrder()));
  EXPECT_EQ(file->database()->Device(2, 1), "One, added at the end");
  EXPECT_EQ(file->database()->Device(2, 7), std::nullopt);
}

TEST(PciIdDatabaseTest, RepeatedIdsFirstLineCounts) {
  const std::string text = RepeatedIds();
  const PciIdDatabase ids(text);
  EXPECT_EQ(ids.Device(1, 2), "Two, first");
  EXPECT_EQ(ids.Subsystem(1, 2, 3, 1), "Under the first two");
  EXPECT_EQ(ids.Subsystem(1, 2, 3, 2), std::nullopt);
  EXPECT_EQ(ids.Device(1, 3), "Three");
  EXPECT_EQ(ids.Device(2, 5), "Five, first");
  EXPECT_EQ(ids.Vendor(2), "Out of order");
  EXPECT_EQ(ids.Device(2, 6), std::nullopt);
}

// A text read in chunks of 2^shift bytes from `text`, as a file would be.
class ChunkedCopy {
 public:
  ChunkedCopy(const std::string& text, unsigned shift)
      : source_(text),
        memory_(text.size(), '\0'),
        chunks_(memory_.data(), memory_.size(), shift, [this](size_t offset, std::span<char> out) {
          source_.copy(out.data(), out.size(), offset);
        }) {}
  const ChunkedText& text() const { return chunks_; }

 private:
  std::string source_;
  std::string memory_;
  ChunkedText chunks_;
};

// Lines that cross the edges of chunks, read one chunk at a time, name the same as the text
// read whole: every look-up, with chunks from one byte to a few lines long.
TEST(PciIdDatabaseTest, ChunkedTextGivesTheNamesOfTheWholeText) {
  for (const std::string& text : {AcceptedLines(), OddLines(), DeviceOrder(), RepeatedIds()}) {
    const PciIdDatabase whole(text);
    for (const unsigned shift : {0u, 1u, 3u, 5u, 8u}) {
      SCOPED_TRACE(::testing::Message() << "chunks of " << (1u << shift) << " bytes");
      const ChunkedCopy copy(text, shift);
      const PciIdDatabase chunked(copy.text());
      for (const auto& [v, d, sv, sd] : IdsAround(text)) {
        SCOPED_TRACE(::testing::Message() << std::hex << v << ":" << d << " " << sv << ":" << sd);
        EXPECT_EQ(chunked.Vendor(v), whole.Vendor(v));
        EXPECT_EQ(chunked.Device(v, d), whole.Device(v, d));
        EXPECT_EQ(chunked.Subsystem(v, d, sv, sd), whole.Subsystem(v, d, sv, sd));
      }
    }
  }
}

// A pci.ids of `vendors` vendors with `devices` devices each, a few hundred kilobytes.
std::string ManyVendors(unsigned vendors, unsigned devices) {
  std::string text = "# generated\n";
  char line[64];
  for (unsigned v = 1; v <= vendors; ++v) {
    std::snprintf(line, sizeof line, "%04x  Vendor %u\n", v, v);
    text += line;
    for (unsigned d = 1; d <= devices; ++d) {
      std::snprintf(line, sizeof line, "\t%04x  Device %u of vendor %u\n", d, d, v);
      text += line;
    }
  }
  return text;
}

TEST(PciIdDatabaseTest, LookUpsReadOnlyPartOfTheFile) {
  testing::ScopedTempDir dir;
  const std::string text = ManyVendors(2000, 20);
  dir.Write("pci.ids", text);
  const auto file = PciIdsFile::Load(dir.File("pci.ids"));
  ASSERT_NE(file->database(), nullptr);
  EXPECT_EQ(file->database()->Device(0x523, 7), "Device 7 of vendor 1315");
  EXPECT_EQ(file->database()->Device(0x40, 20), "Device 20 of vendor 64");
  const size_t chunks = (text.size() + (16 << 10) - 1) >> 14;
  ASSERT_GT(chunks, 60u);
  EXPECT_LT(file->ChunksRead(), chunks / 4);
}

TEST(PciIdDatabaseTest, ShortAndEmptyFiles) {
  testing::ScopedTempDir dir;
  dir.Write("short.ids", "0001  Only vendor\n\t0002  Only device");
  auto file = PciIdsFile::Load(dir.File("short.ids"));
  ASSERT_NE(file->database(), nullptr);
  EXPECT_EQ(file->database()->Device(1, 2), "Only device");
  EXPECT_EQ(file->database()->Vendor(2), std::nullopt);
  dir.Write("empty.ids", "");
  file = PciIdsFile::Load(dir.File("empty.ids"));
  ASSERT_NE(file->database(), nullptr);
  EXPECT_EQ(file->database()->Vendor(1), std::nullopt);
  EXPECT_EQ(file->database()->Subsystem(1, 2, 1, 2), std::nullopt);
}

// A file cut short after it was opened: what was read keeps its names, and what was not gives
// the old name or none, never bytes of something else.
TEST(PciIdDatabaseTest, FileCutShortAfterOpening) {
  testing::ScopedTempDir dir;
  const std::string text = ManyVendors(400, 30);
  dir.Write("pci.ids", text);
  const PciIdDatabase reference(text);
  const auto file = PciIdsFile::Load(dir.File("pci.ids"));
  ASSERT_NE(file->database(), nullptr);
  const PciIdDatabase& ids = *file->database();
  const std::optional<std::string_view> early = ids.Device(2, 3);
  ASSERT_EQ(early, "Device 3 of vendor 2");
  for (const size_t size : {text.size() / 2, size_t{10}, size_t{0}}) {
    std::filesystem::resize_file(dir.File("pci.ids"), size);
    for (uint16_t v = 1; v <= 400; v += 37) {
      for (uint16_t d : {1, 15, 30}) {
        SCOPED_TRACE(::testing::Message() << "cut at " << size << ", " << v << ":" << d);
        const std::optional<std::string_view> name = ids.Device(v, d);
        if (name) {
          EXPECT_EQ(name, reference.Device(v, d));
        }
        const std::optional<std::string_view> vendor = ids.Vendor(v);
        if (vendor) {
          EXPECT_EQ(vendor, reference.Vendor(v));
        }
      }
    }
  }
  EXPECT_EQ(early, "Device 3 of vendor 2");
}

// Threads that look up at the same time share the chunks each of them reads.
TEST(PciIdDatabaseTest, LookUpsFromSeveralThreads) {
  testing::ScopedTempDir dir;
  const std::string text = ManyVendors(400, 30);
  dir.Write("pci.ids", text);
  const PciIdDatabase reference(text);
  const auto file = PciIdsFile::Load(dir.File("pci.ids"));
  ASSERT_NE(file->database(), nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (unsigned t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned v = 1 + t; v <= 400; v += 7) {
        for (unsigned d = 0; d <= 31; d += 4) {
          const auto vendor = static_cast<uint16_t>(v);
          const auto device = static_cast<uint16_t>(d);
          if (file->database()->Device(vendor, device) != reference.Device(vendor, device) ||
              file->database()->Vendor(vendor) != reference.Vendor(vendor)) {
            ++wrong;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PciIdDatabaseTest, FileChoice) {
  testing::ScopedTempDir dir;
  // libpci names the compressed file; without it, the plain one is read.
  dir.Write("pci.ids", "0001  Plain\n");
  auto file = PciIdsFile::Load(dir.File("pci.ids.gz"));
  EXPECT_EQ(file->path(), dir.File("pci.ids"));
  ASSERT_NE(file->database(), nullptr);
  EXPECT_EQ(file->database()->Vendor(1), "Plain");
  // Compressed data is left to libpci.
  dir.Write("pci.ids.gz", std::string("\x1f\x8b\x08\x00", 4));
  file = PciIdsFile::Load(dir.File("pci.ids.gz"));
  EXPECT_TRUE(file->compressed());
  EXPECT_EQ(file->database(), nullptr);
  // No file: no names.
  file = PciIdsFile::Load(dir.File("none.ids"));
  EXPECT_EQ(file->database(), nullptr);
  EXPECT_FALSE(file->compressed());
}

}  // namespace
}  // namespace lanprobe
