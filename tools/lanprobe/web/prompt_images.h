// The pictures of LED-identification prompts. The component names them bare ("cdrom.BMP")
// and keeps them with its other data files in its working directory (lanprobe -C DIR).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanprobe::web {

/// The largest picture served.
inline constexpr size_t kMaxPromptImage = 4 * 1024 * 1024;

struct PromptImage {
  std::string contentType;
  std::string data;
};

/// The Content-Type of a picture by its extension (case ignored); empty for anything that
/// is not a bitmap, PNG, GIF or JPEG.
std::string ImageTypeOf(std::string_view name);

/// True for a bare file name of a picture: no directory part, no "..", no leading dot.
bool IsImageName(std::string_view name);

/// Reads the picture `name` from `directory`: the file of that name, else the one name that
/// differs only in letter case (the component's names come from a case-blind system). Only
/// regular files of at most kMaxPromptImage bytes; nullopt otherwise.
std::optional<PromptImage> ReadPromptImage(const std::string& directory, const std::string& name);

}  // namespace lanprobe::web
