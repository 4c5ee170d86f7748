// The per-test carrier of operator prompts: the diagPrompt message, its event,
// and the operator's answer read from the host's reply.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/xml_object.h"

namespace lanprobe {

/// One row of the device image table shown in LED-identification mode.
struct DeviceImage {
  const char* caption;  ///< English; translated but not sent
  const char* image;
  const char* hotkey;
};

/// Row i serves option i of a prompt in LED-identification mode.
inline constexpr std::array<DeviceImage, 12> kDeviceImages{{
    {"Keyboard", "kbDevice.BMP", "k"},
    {"Hard Drive", "HDSCSI.BMP", "h"},
    {"CDROM Drive", "cdrom.BMP", "c"},
    {"Floppy Drive", "diskette.BMP", "f"},
    {"Tape Drive", "TAPE.BMP", "t"},
    {"Zip Drive", "zipDrive.BMP", "z"},
    {"DVD Drive", "DVD.BMP", "v"},
    {"Green Power LED", "PowerLed.BMP", "p"},
    {"Red Power LED", "PowerLed.BMP", "l"},
    {"CDRW Drive", "CDRWM.BMP", "r"},
    {"DVDRW Drive", "DVD.BMP", "w"},
    {"Combo Drive", "cdrom.BMP", "m"},
}};

/// The translated caption of a device image table row.
std::string DeviceImageCaption(const DeviceImage& row);

class Prompt {
 public:
  Prompt() = default;
  Prompt(const Prompt&) = default;
  Prompt& operator=(const Prompt&) = default;
  virtual ~Prompt();

  /// Hands both texts to the component's sendEvent; nothing without a component.
  virtual void sendEvent(const std::string& caption, const std::string& description);
  /// The reply of the component's sendMessage; empty without a component.
  virtual std::string sendMessage(const std::string& text);

  /// Who asks: set by the test before each prompt.
  struct Identity {
    std::string testName;
    std::string deviceName;
    std::string testCaption;
    std::string deviceCaption;
    int32_t loop = 0;
    int32_t recordNum = 0;
    bool ledIdentification = false;
    bool blankTitle = false;
  };
  void setIdentity(Identity identity) { identity_ = std::move(identity); }
  const Identity& identity() const { return identity_; }

  /// Stores the options, sends the "Test Prompts User" event and the diagPrompt
  /// message, and answers the reply's `value` ("" when absent or no reply).
  /// A malformed reply raises ParseError.
  std::string ask(const std::string& title, const std::vector<std::string>& options,
                  const std::string& type, const std::string& width, const std::string& height);

  /// The diagPrompt element for the options in flight.
  XmlObject element(const std::string& title, const std::string& type, const std::string& width,
                    const std::string& height) const;
  const std::vector<std::string>& options() const { return options_; }

  /// The `value` attribute of the reply's root element; "" for an empty reply.
  static std::string AnswerOf(const std::string& reply);

 private:
  Identity identity_;
  std::vector<std::string> options_;
};

}  // namespace lanprobe
