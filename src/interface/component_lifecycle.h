// The one process-wide component: creation, restoring, saving and destruction.
#pragma once

#include <memory>
#include <string>

#include "interface/component.h"

namespace lanprobe {

/// The component instance, or nullptr while none exists.
TestComponent* CurrentComponent();

/// Destroys any existing component (unsaved), then restores one from the argument's
/// persistentFilename or builds a new one, applies debugEnabled and component, and
/// calls its initialize operation. A malformed argument reads as no attributes.
void InitializeComponent(const char* argument);
/// With persistentFilename in the argument, saves the component first; then calls
/// its uninitialize operation and destroys it.
void UninitializeComponent(const char* argument);

/// Writes the component to a file; false when the file could not be written.
bool SaveComponent(TestComponent& component, const std::string& path);
/// Reads a component back; nullptr (and a debug line) when the file cannot be read whole.
std::unique_ptr<TestComponent> RestoreComponent(const std::string& path);

/// The error document answered while no component exists.
std::string UninitializedComponentDocument();

}  // namespace lanprobe
