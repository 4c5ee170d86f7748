// Error records raised by tests and the framework, and their XML form for replies.
#include "common/mda_error.h"

#include <ctime>
#include <utility>

#include "common/text_format.h"
#include "common/translation.h"
#include "common/xml_writer.h"

namespace lanprobe {

MdaWarning::MdaWarning(std::string caption, std::string detail)
    : caption_(std::move(caption)), detail_(std::move(detail)) {}

void MdaWarning::ToXml(XmlObject& element) const {
  element.Clear();
  element.name = "warning";
  element.SetAttribute("caption", Translate(caption_));
  if (!detail_.empty()) element.value = detail_;
}

MdaError::MdaError(std::string caption, std::string detail, std::string seed)
    : MdaWarning(std::move(caption), std::move(detail)), seed_(std::move(seed)) {}

void MdaError::ToXml(XmlObject& element) const {
  MdaWarning::ToXml(element);
  element.name = "error";
  // The time the element is built, which is when the reply is made.
  element.SetAttribute("time", CtimeText(std::time(nullptr)));
  if (!errorCode_.empty()) element.SetAttribute("errorCode", errorCode_);
  if (!seed_.empty()) element.SetAttribute("Seed", seed_);
  if (!repairAction_.empty()) {
    XmlObject repair;
    repair.name = "repairAction";
    repair.value = repairAction_;
    element.AddChild(std::move(repair));
  }
}

FrontendError::FrontendError(std::string caption, std::string detail)
    : MdaError(std::move(caption), std::move(detail), std::string()) {}

std::string ToText(const MdaWarning& record) {
  XmlObject element;
  record.ToXml(element);
  return ToString(element);
}

}  // namespace lanprobe
