// Helpers shared by the fuzz targets: input as text, checked expectations, a private directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lanprobe::fuzz {

/// The fuzzer's bytes as a string (NUL bytes included).
inline std::string AsText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

/// Ends the run like a crash when `condition` is false, so that a broken expectation is reported
/// and minimised as one.
void Expect(bool condition, const char* what);

/// Splits off the text up to the first line feed (the line feed is dropped); `rest` keeps what
/// follows. Without a line feed the whole text is the line and `rest` becomes empty.
std::string_view TakeLine(std::string_view& rest);

/// Makes a fresh directory for this process under the system's temporary directory, enters it
/// and points LANPROBE_SYSROOT at it, so that nothing of the machine's own files is read. The
/// files named later with ScratchFile or WriteScratchFile are removed with the directory at exit.
/// Called from LLVMFuzzerInitialize with its arguments: the corpus folders and the artifact
/// prefix that libFuzzer reads next are made absolute, so that they keep meaning the folders
/// they named before.
void EnterScratchDirectory(int* argc, char*** argv);

/// `name` (a relative path) in the scratch directory, with the directories above it made; it is
/// removed at exit with them. For files that others write too.
std::string ScratchFile(const std::string& name);

/// Writes `content` to `name` in the scratch directory, replacing the last content.
void WriteScratchFile(const std::string& name, std::string_view content);

}  // namespace lanprobe::fuzz
