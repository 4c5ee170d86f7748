// An operator prompt (diagPrompt) as the CLI shows it, and how a typed or scripted
// choice becomes the answer value the component expects.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lanprobe::cli {

struct PromptOption {
  std::string caption;
  std::string hotkey;  ///< LED-identification mode only
};

struct PromptRequest {
  std::string test;
  std::string device;
  std::string title;         ///< the question
  std::string titleCaption;  ///< the dialog's caption, when the prompt sets one
  std::vector<PromptOption> options;
};

/// nullopt when `message` is not a readable diagPrompt document.
std::optional<PromptRequest> ParsePrompt(const std::string& message);

/// The lines shown to the operator: who asks, the question, the numbered options.
std::string RenderPrompt(const PromptRequest& prompt);
/// The line that asks for the choice ("Choose 1-3: ").
std::string ChoiceHint(const PromptRequest& prompt);

/// True when the options are labelled a, b, c... rather than 1, 2, 3: some caption is itself
/// a number ("Fail", "1", "2", "3"), which a number label would contradict.
bool LettersChoose(const PromptRequest& prompt);
/// The answer value for a choice: with options, the option's label as shown (1 to N, or a to
/// z), its hotkey or its caption (letter case ignored) selects it and answers its 0-based
/// index; a prompt without options answers the text as given. nullopt: no option matches.
std::optional<std::string> MatchAnswer(const PromptRequest& prompt, const std::string& choice);
/// True when one key press can choose: options numbered 1 to 9 or all with a hotkey.
bool AcceptsSingleKey(const PromptRequest& prompt);

}  // namespace lanprobe::cli
