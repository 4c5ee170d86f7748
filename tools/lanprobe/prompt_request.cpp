// An operator prompt as the CLI shows it, and the answer value of a choice.
#include "prompt_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/xml_object.h"
#include "xml_reply.h"

namespace lanprobe::cli {
namespace {

// Byte-by-byte comparison through tolower. Texts of different lengths never match.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Also true for a prompt with no options, since all_of over nothing holds. Callers that care check
// the count themselves.
bool AllHaveHotkeys(const PromptRequest& prompt) {
  return std::all_of(prompt.options.begin(), prompt.options.end(),
                     [](const PromptOption& option) { return option.hotkey.size() == 1; });
}

}  // namespace

// Any exception from reading the XML becomes nullopt. The title is the element's own text, and the
// options are its "option" children in document order.
std::optional<PromptRequest> ParsePrompt(const std::string& message) {
  try {
    const XmlObject element(message);
    if (element.NameIs("diagPrompt") != 0) return std::nullopt;
    PromptRequest prompt;
    prompt.test = element.GetAttribute("test");
    prompt.device = element.GetAttribute("device");
    prompt.titleCaption = Trim(element.GetAttribute("titleCaption"));
    prompt.title = Trim(element.value);
    for (const XmlObject* option : element.FindChildren("option")) {
      prompt.options.push_back({option->GetAttribute("caption"), option->GetAttribute("hotkey")});
    }
    return prompt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool LettersChoose(const PromptRequest& prompt) {
  // Hotkeys are letters of their own.
  if (prompt.options.size() > 26 || AllHaveHotkeys(prompt)) return false;
  // Any option with a hotkey keeps numbers. Otherwise, one caption that is wholly a decimal number
  // switches to letters: captions "Fail", "1", "2", "3" are labelled a to d.
  for (const PromptOption& option : prompt.options) {
    if (!option.hotkey.empty()) return false;
    const std::string caption = Trim(option.caption);
    size_t number = 0;
    auto [end, error] = std::from_chars(caption.data(), caption.data() + caption.size(), number);
    // The whole trimmed caption must parse, so "1.5" (stops at the dot) and "-1" (unsigned parse
    // fails) do not count as numbers.
    if (!caption.empty() && error == std::errc() && end == caption.data() + caption.size()) {
      return true;
    }
  }
  return false;
}

std::string ChoiceLabel(const PromptRequest& prompt, size_t index) {
  // 'a' + index stays a letter only because LettersChoose refuses more than 26 options.
  if (LettersChoose(prompt)) return std::string(1, static_cast<char>('a' + index));
  return std::to_string(index + 1);
}

std::string RenderPrompt(const PromptRequest& prompt) {
  std::string text = "Prompt from " + (prompt.test.empty() ? "a test" : prompt.test);
  if (!prompt.device.empty()) text += " on " + prompt.device;
  if (!prompt.titleCaption.empty()) text += " (" + prompt.titleCaption + ")";
  text += ":\n";
  if (!prompt.title.empty()) text += "  " + prompt.title + "\n";
  for (size_t i = 0; i < prompt.options.size(); ++i) {
    const PromptOption& option = prompt.options[i];
    text.append("    ").append(ChoiceLabel(prompt, i)).append(") ").append(option.caption);
    if (!option.hotkey.empty()) text += "  [" + option.hotkey + "]";
    text += "\n";
  }
  return text;
}

std::string ChoiceHint(const PromptRequest& prompt) {
  const size_t count = prompt.options.size();
  // Without options, the operator types free text.
  if (count == 0) return "Answer: ";
  // Appended piece by piece: GCC 12 at -O3 misreads literal + string as an overlapping copy.
  std::string hint = "Choose ";
  hint.append(ChoiceLabel(prompt, 0));
  // Three numbered options give "Choose 1-3: ", lettered ones "Choose a-c: ", and a single option
  // "Choose 1: ".
  if (count > 1) hint.append("-").append(ChoiceLabel(prompt, count - 1));
  if (AllHaveHotkeys(prompt)) hint += " or a key in brackets";
  return hint + ": ";
}

std::optional<std::string> MatchAnswer(const PromptRequest& prompt, const std::string& choice) {
  // Without options, the choice is the answer as given, untrimmed.
  if (prompt.options.empty()) return choice;
  const std::string text = Trim(choice);
  if (LettersChoose(prompt)) {
    // Options labelled a, b, c...: a number then means the caption, as in "2" blinks.
    if (text.size() == 1) {
      // OR-ing with 0x20 folds an ASCII capital to lower case, so "B" works like "b". Either
      // answers the 0-based index "1".
      const char letter = static_cast<char>(text[0] | 0x20);
      if (letter >= 'a' && static_cast<size_t>(letter - 'a') < prompt.options.size()) {
        return std::to_string(letter - 'a');
      }
    }
  } else {
    size_t number = 0;
    // A shown label 1..N maps back to a 0-based index: "2" answers "1". Numbers outside that range
    // fall through to the hotkey and caption checks.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size() && number >= 1 &&
        number <= prompt.options.size()) {
      return std::to_string(number - 1);
    }
  }
  // Hotkeys are tried before captions, so a hotkey equal to another option's caption selects the
  // hotkey's option.
  for (size_t i = 0; i < prompt.options.size(); ++i) {
    const PromptOption& option = prompt.options[i];
    if (!option.hotkey.empty() && SameIgnoringCase(option.hotkey, text)) return std::to_string(i);
  }
  for (size_t i = 0; i < prompt.options.size(); ++i) {
    // Empty text never matches, even a blank caption. In letter mode, this is how a typed "2"
    // finds the option captioned 2.
    if (!text.empty() && SameIgnoringCase(Trim(prompt.options[i].caption), text)) {
      return std::to_string(i);
    }
  }
  return std::nullopt;
}

bool AcceptsSingleKey(const PromptRequest& prompt) {
  const size_t count = prompt.options.size();
  // Up to nine numbered options fit one digit. With more, only prompts whose options all have
  // hotkeys take a single key.
  return count > 0 && (count <= 9 || AllHaveHotkeys(prompt));
}

}  // namespace lanprobe::cli
