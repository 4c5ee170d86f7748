// The C exports of the component: the only symbols a host sees. Each one turns
// any failure into its documented answer, so no exception reaches the host.
#include "lanprobe/lanprobe.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/affinity.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "interface/catalog_loading.h"
#include "interface/component_lifecycle.h"
#include "interface/failure_marker.h"
#include "interface/result_stack.h"

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// hides other symbols.
#define LANPROBE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace lanprobe;

namespace {

std::atomic<LanprobeDataRepositoryProvider> g_dataRepositoryProvider{nullptr};

void LogFailure(const char* exportName, const char* what) {
  DebugPrint("%s: %s\n", exportName, what);
}

// The reply for a failure that escaped everything below the export.
std::string InternalErrorDocument(const char* what) {
  // If building the error document itself fails, a fixed literal document is answered instead.
  try {
    return ToText(MdaError("Lumora Diagnostics internal error", what, ""));
  } catch (...) {
    return "<error caption=\"Lumora Diagnostics internal error\" errorCode=\"000000\"/>\n";
  }
}

std::string SetCallbackReply(LanprobeCallback callback) {
  TestComponent* component = CurrentComponent();
  // With no component, the host gets an error document, not a failure.
  if (component == nullptr) return UninitializedComponentDocument();
  // A null callback is stored too; later messages then raise "Event callback not registered!".
  component->setCallback(callback);
  XmlObject reply;
  reply.name = "diagOutput";
  reply.SetAttribute("type", "setCallback");
  reply.SetAttribute("status", Translate("Success"));
  return ToString(reply);
}

std::string CommandReply(const char* xml) {
  TestComponent* component = CurrentComponent();
  if (component == nullptr) return UninitializedComponentDocument();
  // A null request is passed on as an empty string rather than dereferenced.
  return component->executeXmlCommand(xml != nullptr ? xml : "");
}

// Runs an export's work; a failure is logged and goes no further.
template <class Work>
void Guarded(const char* exportName, Work work) {
  try {
    work();
  } catch (const std::exception& error) {
    LogFailure(exportName, error.what());
  } catch (...) {
    LogFailure(exportName, "unknown exception");
  }
}

// The reply stays in the calling thread's stack until the matching Free export releases it; it is
// nullptr when the copy cannot be allocated.
template <class Produce>
const char* ReturnResult(ResultStack& stack, const char* exportName, Produce produce) {
  std::string reply;
  try {
    reply = produce();
  } catch (const std::exception& error) {
    LogFailure(exportName, error.what());
    reply = InternalErrorDocument(error.what());
  } catch (...) {
    LogFailure(exportName, "unknown exception");
    reply = InternalErrorDocument("unknown exception");
  }
  return stack.Push(reply);
}

}  // namespace

LANPROBE_EXPORT void Initialize(const char* xml) {
  Guarded("Initialize", [&] { InitializeComponent(xml); });
}

LANPROBE_EXPORT void Uninitialize(const char* xml) {
  Guarded("Uninitialize", [&] { UninitializeComponent(xml); });
}

LANPROBE_EXPORT bool IsInitialized(void) {
  return CurrentComponent() != nullptr;
}

LANPROBE_EXPORT const char* SetCallback(LanprobeCallback callback) {
  // Anything that still escapes, such as a failure while building the fallback reply, becomes a
  // NULL return.
  try {
    return ReturnResult(CallbackResults(), "SetCallback",
                        [&] { return SetCallbackReply(callback); });
  } catch (...) {
    return nullptr;
  }
}

LANPROBE_EXPORT const char* ExecuteXMLCommand(const char* xml) {
  try {
    // Tests pin the thread that runs them; the host's thread leaves with its own mask.
    const ScopedThreadAffinity hostMask;
    return ReturnResult(CommandResults(), "ExecuteXMLCommand", [&] { return CommandReply(xml); });
  } catch (...) {
    return nullptr;
  }
}

// Releases the newest result of the calling thread only, so it must run on the thread that
// received the result; with nothing kept it does nothing.
LANPROBE_EXPORT void FreeLastExecuteXMLCommandResult(void) {
  CommandResults().FreeLast();
}

LANPROBE_EXPORT void FreeLastSetCallbackResult(void) {
  CallbackResults().FreeLast();
}

LANPROBE_EXPORT void SetDataRepositoryProvider(LanprobeDataRepositoryProvider provider) {
  g_dataRepositoryProvider.store(provider);
}

// A null name writes no marker.
LANPROBE_EXPORT void CreateTestComponentFailureLogFile(const char* componentName) {
  if (componentName == nullptr) return;
  Guarded("CreateTestComponentFailureLogFile", [&] { CreateFailureMarker(componentName); });
}

LANPROBE_EXPORT void InitializeTCTranslator(const char* language) {
  if (language == nullptr) return;
  Guarded("InitializeTCTranslator", [&] {
    InitializeTranslator(language, false);
    // Each module's catalogs are loaded in turn, after the language is set.
    for (const char* module : {"sdl", "korvex", "dalmoc"}) LoadCatalogsLogged(module);
  });
}

// The host allocates callback replies with this, and the component frees them with std::free, so
// both must use the same allocator.
LANPROBE_EXPORT void* MdaAlloc(size_t size) {
  return std::malloc(size);
}

LANPROBE_EXPORT void MdaFree(void* pointer) {
  std::free(pointer);
}
