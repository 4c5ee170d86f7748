// lanprobe beside the stand-in component with scripted tests, for the CLI tests that drive runs
// the real component cannot script.
#pragma once

#include <filesystem>
#include <string>

#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {

/// Both copied into a directory of their own: lanprobe loads the liblanprobe.so of its own
/// directory.
class FakeComponentInstall {
 public:
  FakeComponentInstall() {
    std::filesystem::copy_file(LANPROBE_CLI, dir_.File("lanprobe"));
    std::filesystem::copy_file(LANPROBE_FAKE_COMPONENT, dir_.File("liblanprobe.so"));
  }
  /// The copied lanprobe.
  std::string Program() const { return dir_.File("lanprobe"); }

 private:
  ScopedTempDir dir_;
};

}  // namespace lanprobe::testing
