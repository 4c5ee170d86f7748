// The libpci loader: a missing or foreign library is "not available", the machine's library
// is loaded with every function, and pci.ids is looked for where libpci itself looks.
#include "pci_ids/linux/libpci_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "pci_ids/linux/pci_ids_file.h"

namespace lanprobe {
namespace {

TEST(LibpciLibraryTest, MissingOrForeignLibraryIsNotAvailable) {
  // A name no library has, and a library that loads but lacks libpci's functions.
  for (const char* file :
       {"liblanprobe-no-such-pci.so.3", "/no/such/dir/libpci.so.3", "libc.so.6"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(LoadLibpci(file).has_value());
  }
}

TEST(LibpciLibraryTest, MachineLibraryHasEveryFunctionAndIsLoadedOnce) {
  const LibpciFunctions* const pci = MachineLibpci();
  if (pci == nullptr) GTEST_SKIP() << kLibpciSoname << " is not installed";
  EXPECT_TRUE(pci->alloc && pci->init && pci->cleanup && pci->setParam && pci->getDev &&
              pci->fillInfo && pci->freeDev && pci->lookupName);
  EXPECT_EQ(MachineLibpci(), pci);
  EXPECT_NE(::dlopen(kLibpciSoname, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The path compiled in from libpci's build configuration is the one libpci names itself, and
// the machine's file is read from it (or from it without ".gz").
TEST(LibpciLibraryTest, PciIdsPathIsLibpcisOwn) {
  const LibpciFunctions* const pci = MachineLibpci();
  if (pci == nullptr) GTEST_SKIP() << kLibpciSoname << " is not installed";
  pci_access* const access = pci->alloc();
  ASSERT_NE(access->id_file_name, nullptr);
  const std::string libpcis = access->id_file_name;
  pci->cleanup(access);
  EXPECT_EQ(std::string(LANPROBE_LIBPCI_IDS_FILE), libpcis);

  const std::string read = PciIdsFile::LoadLibpciDefault()->path();
  if (read.empty()) GTEST_SKIP() << "no pci.ids on this machine";
  EXPECT_TRUE(read == libpcis || read + ".gz" == libpcis) << read;
}

}  // namespace
}  // namespace lanprobe
