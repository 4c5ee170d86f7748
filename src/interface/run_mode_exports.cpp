// The run-mode questions as C exports for the host and sibling components. Each
// answers 1 or 0; a failure while answering gives 0 and goes no further.
#include "lanprobe/lanprobe.h"

#include "common/run_mode.h"

#define LANPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int Answer(bool (*question)()) noexcept {
  try {
    return question() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

LANPROBE_EXPORT int dvmIsFactory(void) {
  return Answer(&lanprobe::IsFactory);
}
LANPROBE_EXPORT int dvmIsDiagsCD(void) {
  return Answer(&lanprobe::IsDiagsCD);
}
LANPROBE_EXPORT int dvmIsOnline(void) {
  return Answer(&lanprobe::IsOnline);
}
LANPROBE_EXPORT int dvmIsSurveyOnly(void) {
  return Answer(&lanprobe::IsSurveyOnly);
}
LANPROBE_EXPORT int dvmIsWinPE(void) {
  return Answer(&lanprobe::IsWinPE);
}
LANPROBE_EXPORT int dvmIsZorvik(void) {
  return Answer(&lanprobe::IsZorvik);
}
LANPROBE_EXPORT int dvmIsQuellan(void) {
  return Answer(&lanprobe::IsQuellan);
}
LANPROBE_EXPORT int dvmUseHealthDriver(void) {
  return Answer(&lanprobe::UseHealthDriver);
}
