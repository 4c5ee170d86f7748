// Error records raised by tests and the framework, and their XML form for replies.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "common/xml_object.h"

namespace lanprobe {

/// A condition worth telling the operator that does not fail the test.
/// Raised and caught by value.
class MdaWarning {
 public:
  MdaWarning(std::string caption, std::string detail);
  MdaWarning(const MdaWarning&) = default;
  MdaWarning& operator=(const MdaWarning&) = default;
  MdaWarning(MdaWarning&&) = default;
  MdaWarning& operator=(MdaWarning&&) = default;

  /// Makes `element` the record: `warning` with the translated caption and the
  /// detail as its text.
  virtual void ToXml(XmlObject& element) const;
  virtual ~MdaWarning() = default;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  const std::string& Detail() const { return detail_; }
  void SetDetail(std::string detail) { detail_ = std::move(detail); }

 private:
  std::string caption_;  // English; translated when written
  std::string detail_;
};

/// A fault found by a test; completed from the error catalog (ApplyCatalog). Raised only
/// for a failure the host is told of as an `error` element. It is a std::exception as well,
/// so that a handler that knows nothing of it still reports its caption.
class MdaError : public MdaWarning, public std::exception {
 public:
  static constexpr const char* kDefaultErrorCode = "000000";

  MdaError(std::string caption, std::string detail, std::string seed);

  /// The caption, untranslated.
  const char* what() const noexcept override { return Caption().c_str(); }

  /// `error` with the attributes caption, time (now), errorCode and Seed (each
  /// when not empty), the detail as text and a `repairAction` child when set.
  void ToXml(XmlObject& element) const override;
  virtual const char* Kind() const { return "error"; }

  const std::string& ErrorCode() const { return errorCode_; }
  void SetErrorCode(std::string code) { errorCode_ = std::move(code); }
  const std::string& RepairAction() const { return repairAction_; }
  void SetRepairAction(std::string action) { repairAction_ = std::move(action); }
  const std::string& Seed() const { return seed_; }

 private:
  std::string errorCode_ = kDefaultErrorCode;
  std::string repairAction_;
  std::string seed_;  // extra identification from the raiser
};

/// A fault of the framework itself: an MdaError without a Seed.
class FrontendError : public MdaError {
 public:
  FrontendError(std::string caption, std::string detail);
};

/// The record's element written as XML text.
std::string ToText(const MdaWarning& record);

}  // namespace lanprobe
