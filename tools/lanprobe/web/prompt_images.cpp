// Reading the pictures of LED-identification prompts.
#include "web/prompt_images.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace lanprobe::web {
namespace {

namespace fs = std::filesystem;

bool SameIgnoringCase(std::string_view left, std::string_view right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         SameIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// The entry of `directory` called `name`, or else the only one whose name differs just in
// letter case; empty when there is none (or more than one).
fs::path FindEntry(const fs::path& directory, const std::string& name) {
  std::error_code error;
  const fs::path exact = directory / name;
  // symlink_status does not follow links, so an exact name that is a link is still found here and
  // is turned away later by the regular-file check; on an error the status reads as not found and
  // the case-blind scan runs instead.
  if (fs::exists(fs::symlink_status(exact, error))) return exact;
  fs::path found;
  // The scan stops quietly at the first directory error. A second case-blind match returns empty:
  // asking for "a.png" when only "A.png" and "A.PNG" exist finds nothing.
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!SameIgnoringCase(entry->path().filename().string(), name)) continue;
    if (!found.empty()) return {};
    found = entry->path();
  }
  return found;
}

}  // namespace

std::string ImageTypeOf(std::string_view name) {
  if (EndsWithIgnoringCase(name, ".bmp")) return "image/bmp";
  if (EndsWithIgnoringCase(name, ".png")) return "image/png";
  if (EndsWithIgnoringCase(name, ".gif")) return "image/gif";
  if (EndsWithIgnoringCase(name, ".jpg") || EndsWithIgnoringCase(name, ".jpeg")) {
    return "image/jpeg";
  }
  return {};
}

bool IsImageName(std::string_view name) {
  // A leading dot excludes hidden entries as well as "." and ".."; ".." anywhere is refused even
  // inside a longer name such as "x..png".
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    // Control bytes below 0x20 are refused, while bytes from 0x80 up pass because of the unsigned
    // cast.
    return c != '/' && c != '\\' && c != '\0' && static_cast<unsigned char>(c) >= 0x20;
  });
  // The extension check comes last, so every accepted name also has a Content-Type.
  return plain && !ImageTypeOf(name).empty();
}

std::optional<PromptImage> ReadPromptImage(const std::string& directory, const std::string& name) {
  if (!IsImageName(name)) return std::nullopt;
  // The name is vetted before any file system call, so FindEntry only ever joins a bare file name
  // to the directory.
  const fs::path path = FindEntry(directory, name);
  if (path.empty()) return std::nullopt;
  // No links: the picture is a file the component keeps, not a way out of its directory.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return std::nullopt;
  // The size is checked before reading and again after, as the file can grow between the two.
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxPromptImage) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The type comes from the requested name; a case-blind match differs only in letter case, so its
  // extension maps to the same type.
  PromptImage image{ImageTypeOf(name), {}};
  image.data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad() || image.data.size() > kMaxPromptImage) return std::nullopt;
  return image;
}

}  // namespace lanprobe::web
