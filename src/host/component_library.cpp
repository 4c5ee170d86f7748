// Loads a component with dlopen and resolves every export with dlsym.
#include "host/component_library.h"

#include <dlfcn.h>

namespace lanprobe::host {
namespace {

// Function is deduced as the type of the ComponentExports field. On a miss, error names the export
// and the field keeps its previous value.
template <class Function>
bool Resolve(void* handle, const char* name, Function& function, std::string& error) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    error = std::string("missing export ") + name;
    return false;
  }
  function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<ComponentLibrary> ComponentLibrary::Load(const std::string& path,
                                                         std::string& error) {
  // RTLD_NOW resolves all of the library's undefined symbols here, so a missing dependency fails
  // the load rather than a later call. RTLD_LOCAL keeps the component's symbols from resolving
  // references in libraries loaded afterwards.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    // dlerror can return null, so a generic message naming the path is used in that case.
    error = reason != nullptr ? reason : "cannot load " + path;
    return nullptr;
  }
  // The constructor is private, so plain new is used here instead of make_unique. Ownership passes
  // to the unique_ptr before any export is resolved, so every failure path below closes the handle
  // through the destructor.
  std::unique_ptr<ComponentLibrary> library(new ComponentLibrary(handle));
  ComponentExports& e = library->exports_;
  // && stops at the first missing export. error then names that export, and the exports after it
  // are never looked up. All twenty exports are required for the load to succeed.
  bool ok = Resolve(handle, "Initialize", e.Initialize, error) &&
            Resolve(handle, "Uninitialize", e.Uninitialize, error) &&
            Resolve(handle, "IsInitialized", e.IsInitialized, error) &&
            Resolve(handle, "SetCallback", e.SetCallback, error) &&
            Resolve(handle, "ExecuteXMLCommand", e.ExecuteXMLCommand, error) &&
            Resolve(handle, "FreeLastExecuteXMLCommandResult", e.FreeLastExecuteXMLCommandResult,
                    error) &&
            Resolve(handle, "FreeLastSetCallbackResult", e.FreeLastSetCallbackResult, error) &&
            Resolve(handle, "SetDataRepositoryProvider", e.SetDataRepositoryProvider, error) &&
            Resolve(handle, "CreateTestComponentFailureLogFile",
                    e.CreateTestComponentFailureLogFile, error) &&
            Resolve(handle, "InitializeTCTranslator", e.InitializeTCTranslator, error) &&
            Resolve(handle, "MdaAlloc", e.MdaAlloc, error) &&
            Resolve(handle, "MdaFree", e.MdaFree, error) &&
            Resolve(handle, "dvmIsFactory", e.dvmIsFactory, error) &&
            Resolve(handle, "dvmIsDiagsCD", e.dvmIsDiagsCD, error) &&
            Resolve(handle, "dvmIsOnline", e.dvmIsOnline, error) &&
            Resolve(handle, "dvmIsSurveyOnly", e.dvmIsSurveyOnly, error) &&
            Resolve(handle, "dvmIsWinPE", e.dvmIsWinPE, error) &&
            Resolve(handle, "dvmIsZorvik", e.dvmIsZorvik, error) &&
            Resolve(handle, "dvmIsQuellan", e.dvmIsQuellan, error) &&
            Resolve(handle, "dvmUseHealthDriver", e.dvmUseHealthDriver, error);
  if (!ok) return nullptr;
  return library;
}

// Once the handle is closed, function pointers taken from exports() must not be called.
ComponentLibrary::~ComponentLibrary() {
  ::dlclose(handle_);
}

// The reply must be copied before FreeLastExecuteXMLCommandResult runs, because that call releases
// the buffer it points to. A null reply becomes "".
std::string ComponentLibrary::Execute(const std::string& command) const {
  const char* reply = exports_.ExecuteXMLCommand(command.c_str());
  std::string copy = reply != nullptr ? reply : "";
  exports_.FreeLastExecuteXMLCommandResult();
  return copy;
}

// The same copy-then-release order applies to the SetCallback acknowledgement.
std::string ComponentLibrary::RegisterCallback(LanprobeCallback callback) const {
  const char* reply = exports_.SetCallback(callback);
  std::string copy = reply != nullptr ? reply : "";
  exports_.FreeLastSetCallbackResult();
  return copy;
}

}  // namespace lanprobe::host
