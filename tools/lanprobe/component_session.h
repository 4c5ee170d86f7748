// One loaded component for one lanprobe run: loads liblanprobe.so from the executable's
// directory or where it was installed, initializes it, registers the callback, and uninitializes it
// at the end.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/component_library.h"

namespace lanprobe::cli {

/// The name lanprobe gives the component (Initialize's `component`, runTest's `component`).
inline constexpr const char* kComponentName = "liblanprobe.so";

struct SessionOptions {
  bool debug = false;    ///< the component's debug log on stderr
  bool verbose = false;  ///< every callback message on stderr as it arrives
};

class ComponentSession {
 public:
  using Listener = std::function<void(const std::string& message)>;
  using PromptHandler = std::function<std::string(const std::string& prompt)>;

  /// nullptr with `error` set when the library cannot be loaded or initialized.
  static std::unique_ptr<ComponentSession> Open(const SessionOptions& options, std::string& error);
  ~ComponentSession();
  ComponentSession(const ComponentSession&) = delete;
  ComponentSession& operator=(const ComponentSession&) = delete;

  /// Runs one command document and answers the reply. Any thread.
  std::string Execute(const std::string& command) const;
  /// Called for each callback message after the verbose echo (any thread).
  void SetListener(Listener listener);
  /// Answers each diagPrompt; without one, prompts get the empty answer.
  void SetPromptHandler(PromptHandler handler);

 private:
  ComponentSession(std::unique_ptr<host::ComponentLibrary> library, bool verbose);
  void Deliver(const std::string& message);

  std::unique_ptr<host::ComponentLibrary> library_;
  bool verbose_;
  std::mutex listenerLock_;
  Listener listener_;
};

/// Where the component may be, in the order looked at: beside the running executable, in
/// the library directory of the tree it was installed in, then where it was installed.
std::vector<std::string> ComponentLibraryCandidates();
/// The first candidate that exists, else the component's name for the loader's own search.
std::string ComponentLibraryPath();

}  // namespace lanprobe::cli
