// Lifecycle of the process-wide component and its saved file.
#include "interface/component_lifecycle.h"

#include <atomic>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "common/debug_log.h"
#include "common/file_system.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/xml_object.h"
#include "framework/host_link.h"
#include "interface/component_factory.h"

namespace lanprobe {
namespace {

std::atomic<TestComponent*> g_component{nullptr};

// The argument's root attributes; a missing or malformed argument has none.
XmlObject ReadArgument(const char* argument) {
  if (argument == nullptr) return {};
  try {
    return XmlObject(argument);
  } catch (const std::exception& error) {
    DebugPrint("Ignoring malformed component argument: %s\n", error.what());
    return {};
  }
}

}  // namespace

TestComponent* CurrentComponent() {
  return g_component.load();
}

void InitializeComponent(const char* argument) {
  UninitializeComponent(nullptr);
  const XmlObject settings = ReadArgument(argument);
  const std::string savedFile = settings.GetAttribute("persistentFilename");

  std::unique_ptr<TestComponent> component;
  if (!savedFile.empty() && FileExists(savedFile)) component = RestoreComponent(savedFile);
  if (!component) component = CreateComponent(argument ? argument : "");

  if (settings.GetAttribute("debugEnabled") == "1") SetDebugEnabled(true);
  component->setComponentName(settings.GetAttribute("component"));
  TestComponent* instance = component.release();
  // The framework reaches the host through the link from here on, so initialize may
  // already send events and name devices.
  SetHostLink(instance);
  g_component.store(instance);
  instance->initialize();
}

void UninitializeComponent(const char* argument) {
  TestComponent* instance = g_component.load();
  if (instance == nullptr) return;
  if (argument != nullptr) {
    const std::string savedFile = ReadArgument(argument).GetAttribute("persistentFilename");
    if (!savedFile.empty() && !SaveComponent(*instance, savedFile)) {
      DebugPrint("Could not save the component to %s\n", savedFile.c_str());
    }
  }
  std::unique_ptr<TestComponent> owned(instance);
  owned->uninitialize();
  g_component.store(nullptr);
  SetHostLink(nullptr);
}

bool SaveComponent(TestComponent& component, const std::string& path) {
  // Written whole to memory first, so that the file is only touched once there is all of it.
  std::ostringstream text(std::ios::binary);
  optstream out(text);
  out.WriteObject(&component);
  if (!text) return false;
  return WriteRegularFile(path, text.str());
}

std::unique_ptr<TestComponent> RestoreComponent(const std::string& path) {
  try {
    // Only a regular file is read, and opening it never waits: a FIFO named here would
    // otherwise hold Initialize until some writer came along.
    const std::optional<std::string> saved = ReadRegularFile(path);
    if (!saved) {
      DebugPrint("Saved component %s is not a readable regular file; building a new one\n",
                 path.c_str());
      return nullptr;
    }
    std::istringstream file(*saved);
    iptstream in(file);
    std::unique_ptr<Persistent> object = in.ReadObject();
    if (auto* component = dynamic_cast<TestComponent*>(object.get())) {
      object.release();
      return std::unique_ptr<TestComponent>(component);
    }
    DebugPrint("Saved component %s holds no component; building a new one\n", path.c_str());
  } catch (const std::exception& error) {
    DebugPrint("Saved component %s cannot be read (%s); building a new one\n", path.c_str(),
               error.what());
  }
  return nullptr;
}

std::string UninitializedComponentDocument() {
  return ToText(MdaError("Uninitialized Test Component", "", ""));
}

}  // namespace lanprobe
