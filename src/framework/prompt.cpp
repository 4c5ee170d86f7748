// Prompt: builds the diagPrompt message, tells the host's log, and reads the answer.
#include "framework/prompt.h"

#include "common/translation.h"
#include "common/xml_writer.h"
#include "framework/host_link.h"

namespace lanprobe {

// The caption is translated at each call, so the result follows the translation table loaded at
// that moment.
std::string DeviceImageCaption(const DeviceImage& row) {
  return Translate(row.caption);
}

Prompt::~Prompt() = default;

// With no current host link the event is dropped, and the caller is not told.
void Prompt::sendEvent(const std::string& caption, const std::string& description) {
  if (HostLink* host = CurrentHostLink()) host->sendEvent(caption, description);
}

// With no host link the reply is empty, and AnswerOf reads an empty reply as no answer.
std::string Prompt::sendMessage(const std::string& text) {
  HostLink* host = CurrentHostLink();
  return host != nullptr ? host->sendMessage(text) : std::string();
}

// When both ledIdentification and blankTitle are set, the two-space caption is the later of the
// two titleCaption writes. In LED mode option i takes row i of kDeviceImages; option 7, for
// example, gets hotkey "p" and image PowerLed.BMP.
XmlObject Prompt::element(const std::string& title, const std::string& type,
                          const std::string& width, const std::string& height) const {
  XmlObject prompt;
  prompt.name = "diagPrompt";
  prompt.SetAttribute("test", identity_.testName);
  prompt.SetAttribute("device", identity_.deviceName);
  prompt.SetAttribute("type", type);
  prompt.SetAttribute("width", width);
  prompt.SetAttribute("height", height);
  prompt.SetAttribute("loop", std::to_string(identity_.loop));
  prompt.SetAttribute("recordNum", std::to_string(identity_.recordNum));
  if (identity_.ledIdentification) prompt.SetAttribute("titleCaption", Translate("Super LED Test"));
  if (identity_.blankTitle) prompt.SetAttribute("titleCaption", "  ");
  prompt.value = title;
  for (size_t index = 0; index < options_.size(); ++index) {
    XmlObject option;
    option.name = "option";
    option.SetAttribute("caption", Translate(options_[index]));
    // The table has twelve rows; options past it go out without a picture.
    if (identity_.ledIdentification && index < kDeviceImages.size()) {
      option.SetAttribute("hotkey", kDeviceImages[index].hotkey);
      option.SetAttribute("image", kDeviceImages[index].image);
    }
    prompt.AddChild(std::move(option));
  }
  return prompt;
}

// options_ must be stored before element() is called, since element() builds its option children
// from options_.
std::string Prompt::ask(const std::string& title, const std::vector<std::string>& options,
                        const std::string& type, const std::string& width,
                        const std::string& height) {
  options_ = options;
  const XmlObject message = element(title, type, width, height);
  // An empty caption falls back to the name. The reference binds to a member of identity_, so
  // nothing is copied.
  const std::string& deviceCaption =
      identity_.deviceCaption.empty() ? identity_.deviceName : identity_.deviceCaption;
  const std::string& testCaption =
      identity_.testCaption.empty() ? identity_.testName : identity_.testCaption;
  // The description has the form "device - test;title". For example, captions "NIC" and "Loopback"
  // with title "Plug cable" give "NIC - Loopback;Plug cable".
  sendEvent(Translate("Test Prompts User"), deviceCaption + " - " + testCaption + ";" + title);
  return AnswerOf(sendMessage(ToString(message)));
}

std::string Prompt::AnswerOf(const std::string& reply) {
  // A reply without an element (NULL from the host) reads as no answer.
  const XmlObject document(reply);
  // For the reply form `<answer value="yes"/>` this yields "yes".
  return document.GetAttribute("value");
}

}  // namespace lanprobe
