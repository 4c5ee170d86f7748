// Looking up the embedded page files.
#include "web/static_files.h"

namespace lanprobe::web {

const EmbeddedFile* FindEmbeddedFile(std::string_view path) {
  // The bare root is served as the index page.
  if (path == "/") path = "/index.html";
  // Exact, case-sensitive match over every embedded file; nullptr when none has the path.
  for (const EmbeddedFile& file : EmbeddedFiles()) {
    if (path == file.path) return &file;
  }
  return nullptr;
}

std::string ContentTypeOf(std::string_view path) {
  // "/" counts as HTML because FindEmbeddedFile serves it as /index.html.
  if (path.ends_with(".html") || path == "/") return "text/html; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".svg")) return "image/svg+xml";
  // Any other extension falls back to plain bytes.
  return "application/octet-stream";
}

}  // namespace lanprobe::web
