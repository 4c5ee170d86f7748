// What a command gets to work with: the global options and, on first request, the
// loaded component in the working directory and run mode the options ask for.
#pragma once

#include <memory>
#include <string>

#include "component_session.h"
#include "factory_config.h"
#include "global_options.h"
#include "prompt_answerer.h"

namespace lanprobe::cli {

class CommandContext {
 public:
  explicit CommandContext(GlobalOptions options);
  ~CommandContext();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  const GlobalOptions& options() const { return options_; }
  /// Enters -C's directory, prepares the run mode (--factory), loads and initializes the
  /// component and wires prompts to the answers. nullptr after telling why on stderr.
  ComponentSession* Session();

 private:
  GlobalOptions options_;
  // Declared before the session, so that the component is gone before the file.
  std::unique_ptr<TemporaryFactoryConfig> temporaryConfig_;
  std::unique_ptr<PromptAnswerer> answerer_;
  std::unique_ptr<ComponentSession> session_;
  bool failed_ = false;
};

/// Prints "lanprobe: <text>" on stderr.
void ReportProblem(const std::string& text);

}  // namespace lanprobe::cli
