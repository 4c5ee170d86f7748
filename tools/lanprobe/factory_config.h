// Factory run mode without hand-editing: inspects the working directory's diagconfig.xml
// and, when there is none, writes a temporary one that is removed after the run, however
// the run ends; one left by a lanprobe that was killed outright is removed by the next.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "process_identity.h"

namespace lanprobe::cli {

inline constexpr const char* kConfigFile = "diagconfig.xml";

enum class ConfigKind {
  kMissing,     ///< no diagconfig.xml
  kFactory,     ///< the operator's file, selecting factory mode
  kOther,       ///< the operator's file, another mode
  kUnreadable,  ///< present but not readable as XML
  kTemporary,   ///< written by a lanprobe --factory run
};

struct ConfigInfo {
  ConfigKind kind = ConfigKind::kMissing;
  ProcessIdentity owner;                      ///< kTemporary: the process that wrote it
  OwnerState ownerState = OwnerState::kGone;  ///< kTemporary: whether it still runs
  std::string problem;                        ///< kUnreadable: why
  dev_t device = 0;                           ///< the file read
  ino_t inode = 0;
};

ConfigInfo InspectConfig(const std::string& path);

/// A diagconfig.xml that this process created and removes again, also when the process
/// ends on a signal or crashes. It is only removed while it is still the file written.
class TemporaryFactoryConfig {
 public:
  /// Creates `path` exclusively; nullptr with `error` set when it cannot.
  static std::unique_ptr<TemporaryFactoryConfig> Create(const std::string& path,
                                                        std::string& error);
  ~TemporaryFactoryConfig();
  TemporaryFactoryConfig(const TemporaryFactoryConfig&) = delete;
  TemporaryFactoryConfig& operator=(const TemporaryFactoryConfig&) = delete;

  const std::string& path() const { return path_; }
  /// Removes the file if it is still ours; later calls do nothing. Thread-safe, and
  /// async-signal-safe too.
  void Remove();

 private:
  TemporaryFactoryConfig(std::string path, std::string text, dev_t device, ino_t inode);
  static void RemoveOnCrash(void* self);

  std::string path_;
  std::string text_;  ///< what was written: it names this process, so no other file holds it
  dev_t device_;
  ino_t inode_;
  std::atomic<bool> removed_{false};
  int cleanupId_ = 0;
  int crashSlot_ = -1;
};

/// The outcome of preparing the working directory's run mode for one lanprobe run.
struct RunModeSetup {
  std::unique_ptr<TemporaryFactoryConfig> temporary;  ///< to remove after the run
  std::vector<std::string> notices;                   ///< to show on stderr
  std::string error;                                  ///< not empty: refuse to run
};

/// Looks at diagconfig.xml in the working directory: a temporary file whose lanprobe has
/// ended is removed (it would put later runs in factory mode); with `factory`, an
/// operator's file must select factory mode, and a missing one is written for the run.
/// lanprobe processes starting in one directory at once take their turns.
RunModeSetup PrepareRunMode(bool factory);

}  // namespace lanprobe::cli
