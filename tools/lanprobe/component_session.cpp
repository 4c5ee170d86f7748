// One loaded component for one lanprobe run.
#include "component_session.h"

#include <filesystem>
#include <vector>

#include "console.h"
#include "host/message_log.h"

namespace lanprobe::cli {
namespace {

using host::MessageLog;

}  // namespace

// The candidates are, in order: beside the executable, the relative library directory from it with
// ".." collapsed by lexically_normal, and the installed directory. When /proc/self/exe cannot be
// read, only the installed path is left.
std::vector<std::string> ComponentLibraryCandidates() {
  std::vector<std::string> candidates;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path directory = self.parent_path();
    // A build tree, or a copy of lanprobe with its own component.
    candidates.push_back((directory / "liblanprobe.so").string());
    // An installed tree wherever it was unpacked: the library directory relative to bin.
    candidates.push_back((directory / LANPROBE_RELATIVE_LIBDIR / LANPROBE_COMPONENT_SONAME)
                             .lexically_normal()
                             .string());
  }
  candidates.push_back(std::string(LANPROBE_INSTALLED_LIBDIR) + "/" + LANPROBE_COMPONENT_SONAME);
  return candidates;
}

std::string ComponentLibraryPath() {
  const std::vector<std::string> candidates = ComponentLibraryCandidates();
  for (const std::string& candidate : candidates) {
    std::error_code error;
    // The first candidate that is a regular file wins. A filesystem error counts as not found.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  // Nowhere it belongs: the dynamic loader's own search (LD_LIBRARY_PATH) may still find it.
  return LANPROBE_COMPONENT_SONAME;
}

std::unique_ptr<ComponentSession> ComponentSession::Open(const SessionOptions& options,
                                                         std::string& error) {
  const std::string path = ComponentLibraryPath();
  auto library = host::ComponentLibrary::Load(path, error);
  if (!library) {
    error = "cannot load the component " + path + ": " + error;
    // A bare soname here means no candidate existed, so the message lists every place that was
    // tried.
    if (path == LANPROBE_COMPONENT_SONAME) {
      // Not found where it belongs either: name those places too.
      error.append(" (not in");
      for (const std::string& candidate : ComponentLibraryCandidates())
        error.append(" ").append(candidate);
      error.append(")");
    }
    return nullptr;
  }
  MessageLog& log = MessageLog::Instance();
  // The log is cleared of an earlier session's state, then given the component's allocator, before
  // the component is initialized.
  log.Clear();
  log.SetAllocator(library->exports().MdaAlloc);
  // With debug on, this gives `<init component="NAME" debugEnabled="1"/>`, where NAME is
  // kComponentName.
  const std::string init = std::string("<init component=\"") + kComponentName + "\"" +
                           (options.debug ? " debugEnabled=\"1\"" : "") + "/>";
  library->exports().Initialize(init.c_str());
  // Success is judged by IsInitialized, because Initialize's own result is not used.
  if (!library->exports().IsInitialized()) {
    error = "the component did not initialize";
    return nullptr;
  }
  const std::string acknowledgement = library->RegisterCallback(&MessageLog::Callback);
  if (!host::HasRoot(acknowledgement, "diagOutput")) {
    // The component is already initialized, so it is uninitialized before the failure is answered.
    library->exports().Uninitialize(nullptr);
    error = "the component refused the callback: " + acknowledgement;
    return nullptr;
  }
  std::unique_ptr<ComponentSession> session(
      new ComponentSession(std::move(library), options.verbose));
  ComponentSession* self = session.get();
  // The observer holds the session's raw pointer, so messages reach Deliver only after Open has
  // succeeded.
  log.SetObserver([self](const std::string& message) { self->Deliver(message); });
  return session;
}

ComponentSession::ComponentSession(std::unique_ptr<host::ComponentLibrary> library, bool verbose)
    : library_(std::move(library)), verbose_(verbose) {}

// In verbose mode each message is echoed with its trailing CR and LF stripped. The listener is
// copied under the lock and called outside it, so a SetListener call from another thread waits
// only for the copy.
void ComponentSession::Deliver(const std::string& message) {
  if (verbose_) {
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Console::Instance().Message("<- " + line);
  }
  Listener listener;
  {
    std::lock_guard guard(listenerLock_);
    listener = listener_;
  }
  if (listener) listener(message);
}

ComponentSession::~ComponentSession() {
  // The component is uninitialized before the shared message log is cleared.
  library_->exports().Uninitialize(nullptr);
  MessageLog::Instance().Clear();
}

std::string ComponentSession::Execute(const std::string& command) const {
  return library_->Execute(command);
}

void ComponentSession::SetListener(Listener listener) {
  std::lock_guard guard(listenerLock_);
  listener_ = std::move(listener);
}

void ComponentSession::SetPromptHandler(PromptHandler handler) {
  MessageLog::Instance().SetPromptHandler(
      [handler = std::move(handler)](const std::string& prompt) -> std::optional<std::string> {
        return handler(prompt);
      });
}

}  // namespace lanprobe::cli
