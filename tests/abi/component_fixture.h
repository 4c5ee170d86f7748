// Loads a private copy of liblanprobe.so for each test, so that every test starts
// with the library's process-wide state as a newly started host would find it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/component_library.h"
#include "host/message_log.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {

class ComponentFixture : public ::testing::Test {
 protected:
  void SetUp() override { LoadFreshCopy(); }

  /// Ends the loaded component and loads another private copy, which starts from scratch:
  /// for a test that changes the machine or the run mode between two component lives.
  void Reload() {
    TearDown();
    libraryDir_ = std::make_unique<ScopedTempDir>();
    LoadFreshCopy();
  }

  /// The directory that holds the loaded copy and its companions.
  const ScopedTempDir& libraryDir() const { return *libraryDir_; }

  /// Initialize with `argument`, then register the recording callback.
  void Start(const char* argument = "<init component='lanprobe.so'/>") {
    api().Initialize(argument);
    library().RegisterCallback(host::MessageLog::Callback);
  }
  static host::MessageLog& log() { return host::MessageLog::Instance(); }
  void TearDown() override {
    if (library_) api().Uninitialize(nullptr);
    library_.reset();
    log().Clear();
  }

  const host::ComponentExports& api() const { return library_->exports(); }
  host::ComponentLibrary& library() const { return *library_; }

  void LoadFreshCopy() {
    // LANPROBE_LIBRARY may name another build of the component to test.
    const char* built = std::getenv("LANPROBE_LIBRARY");
    if (built == nullptr) built = LANPROBE_BUILT_LIBRARY;
    const std::string copy = libraryDir_->File("liblanprobe.so");
    std::filesystem::copy_file(built, copy);
    // The component loads its companions from its own directory first.
    std::filesystem::copy_file(LANPROBE_BUILT_KORVEX, libraryDir_->File("libkorvex_dl.so"));
    std::string error;
    library_ = host::ComponentLibrary::Load(copy, error);
    ASSERT_NE(library_, nullptr) << error;
    log().Clear();
    log().SetAllocator(api().MdaAlloc);
  }

  std::unique_ptr<ScopedTempDir> libraryDir_ = std::make_unique<ScopedTempDir>();
  ScopedTempDir workDir_{true};
  std::unique_ptr<host::ComponentLibrary> library_;
};

}  // namespace lanprobe::testing
