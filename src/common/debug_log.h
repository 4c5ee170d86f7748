// The process-wide debug log: silent unless the host switched it on.
#pragma once

namespace lanprobe {

void SetDebugEnabled(bool enabled);
bool IsDebugEnabled();
/// printf-style; writes to standard error (flushed) when enabled. Answers the
/// number of characters written, 0 when the log is off.
int DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lanprobe
