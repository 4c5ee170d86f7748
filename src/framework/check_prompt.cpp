// The operator prompts of a test: button, option and free-answer prompts.
#include "framework/check.h"

#include <climits>
#include <cstdlib>

#include "common/mda_error.h"
#include "common/translation.h"
#include "framework/device.h"
#include "framework/prompt.h"

namespace lanprobe {
namespace {

// The answer as a decimal number; empty or non-numeric text is 0. Out-of-range
// text saturates rather than being undefined as with atoi.
int AnswerIndex(const std::string& answer) {
  const long long value = std::strtoll(answer.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int Test::promptButtons(const std::string& message, const std::string& button1,
                        const std::string& button2, const std::string& button3,
                        const std::string& button4) {
  std::vector<std::string> buttons{button1};
  for (const std::string* button : {&button2, &button3, &button4}) {
    if (!button->empty()) buttons.push_back(*button);
  }
  return promptOptions(message, buttons, "button", "500", "200");
}

int Test::promptOptions(const std::string& message, const std::vector<std::string>& options,
                        const std::string& type, const std::string& width,
                        const std::string& height) {
  return AnswerIndex(prompt(message, options, type, width, height));
}

std::string Test::prompt(const std::string& message, const std::vector<std::string>& options,
                         const std::string& type, const std::string& width,
                         const std::string& height) {
  if (!flags_.interactive) throw MdaError("Invalid Prompt: test is not interactive", "", "");

  std::string title = Translate(message);
  // " (try #n)" from the second attempt on.
  if (currentTry_ > 1) title += " (" + Translate("try") + " #" + std::to_string(currentTry_) + ")";

  Prompt::Identity identity;
  identity.testName = name_;
  identity.testCaption = caption_.empty() ? name_ : caption_;
  identity.deviceName = device_ != nullptr ? device_->name() : "no device name";
  identity.deviceCaption = device_ != nullptr ? device_->caption() : "no device caption";
  identity.loop = loop_.load();
  identity.recordNum = recordNum_.load();
  identity.ledIdentification = superLedTest_;
  identity.blankTitle = blankTitle_;
  prompt_->setIdentity(std::move(identity));

  // A failure while the host has the prompt leaves this state; the run then fails.
  setCurrentState("waitingForPrompt");
  std::string answer = prompt_->ask(title, options, type, width, height);
  setCurrentState("running");
  return answer;
}

}  // namespace lanprobe
