// What a command gets to work with: options, working directory, run mode, component.
#include "command_context.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/settings.h"
#include "console.h"
#include "failure_report.h"
#include "interrupt_handler.h"
#include "terminal.h"

namespace lanprobe::cli {

// Also records the text with FailureReport, beside the message on the console.
void ReportProblem(const std::string& text) {
  Console::Instance().Message("lanprobe: " + text);
  FailureReport::Instance().Note(text);
}

namespace {

// Only a non-empty relative sysroot is rewritten. It is made absolute against the current
// directory, so this must run before chdir. It is then exported under SettingName, and if
// `absolute` fails the setting is left as it is.
void KeepSysrootAcrossDirectoryChange() {
  const char* sysroot = ReadSetting(Setting::kSysroot);
  if (*sysroot == '\0' || *sysroot == '/') return;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(sysroot, error);
  if (!error) ::setenv(SettingName(Setting::kSysroot), absolute.c_str(), 1);
}

}  // namespace

CommandContext::CommandContext(GlobalOptions options) : options_(std::move(options)) {}

CommandContext::~CommandContext() {
  // The session is destroyed before the temporary config, so the component is unloaded before the
  // file goes. It also goes before the answerer, whose raw pointer its prompt handler holds.
  session_.reset();
  temporaryConfig_.reset();
}

ComponentSession* CommandContext::Session() {
  // There is only one attempt. `failed_` is set before the steps and cleared only on success, so
  // after a failure every later call returns nullptr without retrying or repeating the messages.
  if (session_ || failed_) return session_.get();
  failed_ = true;
  std::vector<std::string> answers = options_.answers;
  std::string error;
  // The file is named relative to where lanprobe was started, so read it before -C.
  if (!options_.answersFile.empty() && !ReadAnswerFile(options_.answersFile, answers, error)) {
    ReportProblem(error);
    return nullptr;
  }
  // A relative sysroot is named from where lanprobe was started too; -C must not move it.
  if (!options_.directory.empty()) KeepSysrootAcrossDirectoryChange();
  if (!options_.directory.empty() && ::chdir(options_.directory.c_str()) != 0) {
    ReportProblem("cannot enter " + options_.directory + ": " + std::strerror(errno));
    return nullptr;
  }
  RunModeSetup setup = PrepareRunMode(options_.factory);
  // Notices are reported even when the setup succeeds.
  for (const std::string& notice : setup.notices) ReportProblem(notice);
  if (!setup.error.empty()) {
    ReportProblem(setup.error);
    return nullptr;
  }
  // Held as a member, the temporary config lives as long as the context.
  temporaryConfig_ = std::move(setup.temporary);
  session_ = ComponentSession::Open({options_.debug, options_.verbose}, error);
  if (!session_) {
    ReportProblem(error);
    return nullptr;
  }
  answerer_ = std::make_unique<PromptAnswerer>(std::move(answers), IsTerminal(STDIN_FILENO),
                                               STDIN_FILENO, InterruptHandler::Instance().WakeFd());
  PromptAnswerer* answerer = answerer_.get();
  // The raw pointer stays valid because the destructor resets `session_` before `answerer_` goes.
  session_->SetPromptHandler(
      [answerer](const std::string& prompt) { return answerer->Answer(prompt); });
  failed_ = false;
  return session_.get();
}

}  // namespace lanprobe::cli
