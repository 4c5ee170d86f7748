// Run-mode questions answered from the environment and diagconfig.xml.
#include "common/run_mode.h"

#include <exception>
#include <mutex>
#include <string>

#include "common/debug_log.h"
#include "common/settings.h"
#include "common/xml_object.h"
#include "common/xml_query.h"

namespace lanprobe {
namespace {

constexpr const char* kConfigurationFile = "diagconfig.xml";

// Shared by every question; `lock` guards both `read` and `root`, and `read` turns true only after
// a load that did not raise.
struct Configuration {
  std::mutex lock;
  bool read = false;
  XmlObject root;
};

Configuration& configuration() {
  static Configuration instance;
  return instance;
}

// Reads diagconfig.xml once; a missing file counts as read, a malformed one is
// logged and tried again at the next question.
XmlObject ConfigurationCopy() {
  Configuration& config = configuration();
  std::lock_guard guard(config.lock);
  if (!config.read) {
    try {
      config.root.LoadFile(kConfigurationFile);
      config.read = true;
    } catch (const std::exception& error) {
      // Clearing drops whatever a failed load left behind, so the questions answer from an empty
      // element until a later load succeeds.
      config.root.Clear();
      DebugPrint("%s\n", error.what());
    }
  }
  // A copy is returned so that callers use it after the lock is released, and a later reset cannot
  // change it under them.
  return config.root;
}

bool HasChild(const XmlObject& root, const char* name) {
  return !root.FindChildren(name).empty();
}

// QUELLAN and QXDIAGS_CD have no default, so only an unset variable reads as nullptr; one set to
// the empty string still counts as set.
bool EnvironmentSet(Setting flag) {
  return ReadSetting(flag) != nullptr;
}

}  // namespace

bool IsQuellan() {
  return EnvironmentSet(Setting::kQuellan);
}
bool IsDiagsCD() {
  return EnvironmentSet(Setting::kDiagsCd);
}
bool IsOnline() {
  return !IsQuellan() && !IsDiagsCD();
}
bool IsFactory() {
  return HasChild(ConfigurationCopy(), "factory");
}
bool IsZorvik() {
  return HasChild(ConfigurationCopy(), "zorvik");
}

bool IsSurveyOnly() {
  // One reading answers both the environment and the mode, so they agree.
  const XmlObject root = ConfigurationCopy();
  // A `factory` child wins over both variables: with it, QUELLAN set still gives "factory".
  const char* environment = HasChild(root, "factory") ? "factory"
                            : IsDiagsCD()             ? "diagscd"
                            : IsQuellan()             ? "quellan"
                                                      : "online";
  // Only the first `mode` element is consulted; any later ones are ignored.
  const auto modes = root.FindChildren("mode");
  if (modes.empty()) return false;
  return modes.front()->GetAttribute("surveyOnly") == "1" &&
         modes.front()->GetAttribute("envior") == environment;
}

bool UseHealthDriver() {
  return GetValue(ConfigurationCopy(), "vm/@healthDriver") != "0";
}

bool IsWinPE() {
  return false;
}

void ResetRunModeConfiguration() {
  Configuration& config = configuration();
  std::lock_guard guard(config.lock);
  // With `read` false, the next question loads the file again.
  config.read = false;
  config.root.Clear();
}

}  // namespace lanprobe
