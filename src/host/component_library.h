// Host side of the ABI: loads a component library and resolves its C exports.
#pragma once

#include <memory>
#include <string>

#include "lanprobe/lanprobe.h"

namespace lanprobe::host {

/// The exports a diagnostics host calls, resolved from one loaded library.
struct ComponentExports {
  void (*Initialize)(const char*) = nullptr;
  void (*Uninitialize)(const char*) = nullptr;
  bool (*IsInitialized)() = nullptr;
  const char* (*SetCallback)(LanprobeCallback) = nullptr;
  const char* (*ExecuteXMLCommand)(const char*) = nullptr;
  void (*FreeLastExecuteXMLCommandResult)() = nullptr;
  void (*FreeLastSetCallbackResult)() = nullptr;
  void (*SetDataRepositoryProvider)(LanprobeDataRepositoryProvider) = nullptr;
  void (*CreateTestComponentFailureLogFile)(const char*) = nullptr;
  void (*InitializeTCTranslator)(const char*) = nullptr;
  void* (*MdaAlloc)(size_t) = nullptr;
  void (*MdaFree)(void*) = nullptr;
  int (*dvmIsFactory)() = nullptr;
  int (*dvmIsDiagsCD)() = nullptr;
  int (*dvmIsOnline)() = nullptr;
  int (*dvmIsSurveyOnly)() = nullptr;
  int (*dvmIsWinPE)() = nullptr;
  int (*dvmIsZorvik)() = nullptr;
  int (*dvmIsQuellan)() = nullptr;
  int (*dvmUseHealthDriver)() = nullptr;
};

class ComponentLibrary {
 public:
  /// Loads the library at `path`; nullptr with `error` set when it or an export is missing.
  static std::unique_ptr<ComponentLibrary> Load(const std::string& path, std::string& error);
  ~ComponentLibrary();
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;

  const ComponentExports& exports() const { return exports_; }

  /// Runs one command and answers a copy of the reply, releasing it as a host must.
  std::string Execute(const std::string& command) const;
  /// Registers the callback and answers a copy of the acknowledgement, released.
  std::string RegisterCallback(LanprobeCallback callback) const;

 private:
  explicit ComponentLibrary(void* handle) : handle_(handle) {}
  void* handle_;
  ComponentExports exports_;
};

}  // namespace lanprobe::host
