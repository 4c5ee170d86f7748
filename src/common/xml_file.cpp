// XML files: loading a document or its records, saving, and removing one record,
// each under a whole-file lock, optionally scrambled.
#include <string>
#include <string_view>

#include "common/file_lock.h"
#include "common/scramble.h"
#include "common/xml_chars.h"
#include "common/xml_object.h"
#include "common/xml_parser.h"
#include "common/xml_writer.h"

namespace lanprobe {

namespace {

constexpr XmlParseOptions kShallow{.lenientNames = false, .shallow = true};

// The plain text of a file into `text`: false when it is missing, unreadable,
// empty or starts with a NUL byte. The NUL test looks at the bytes as stored:
// unscrambling would turn a stored NUL into some other byte.
bool TextOf(LockedFile& file, bool scrambled, XmlTextBuffer& text) {
  if (!file.IsOpen() || !file.ReadAll(text)) return false;
  if (text.View().empty() || text.View().front() == '\0') return false;
  if (scrambled) Unscramble(text.Span());
  return true;
}

bool ReadText(const std::string& path, bool scrambled, XmlTextBuffer& text) {
  LockedFile file(path, LockedFile::Mode::kRead);
  return TextOf(file, scrambled, text);  // the lock goes before the text is parsed
}

size_t SkipWhitespace(std::string_view text, size_t pos) {
  while (pos < text.size() && xml_chars::IsWhitespace(text[pos])) ++pos;
  return pos;
}

// Skips `count` top-level elements; false when the text holds fewer.
bool SkipRecords(XmlElementReader& reader, int count) {
  XmlObject skipped;
  for (int i = 0; i < count; ++i) {
    skipped.Clear();
    if (!reader.Next(skipped, kShallow)) return false;
  }
  return true;
}

}  // namespace

bool XmlObject::LoadFile(const std::string& path, bool scrambled, bool recordMode, int index) {
  XmlTextBuffer content;
  if (!ReadText(path, scrambled, content)) return false;
  Clear();
  parent_ = nullptr;
  // The reader sees the whole text, so that an error near the end reports the line and
  // position of the file itself; only the record scan stops before trailing white space.
  XmlElementReader reader(content.View());

  if (!recordMode) {
    if (index < 0) {
      reader.Next(*this);
      return true;
    }
    return SkipRecords(reader, index) && reader.Next(*this);
  }

  name = "xmlIndex";
  if (index >= 0 && !SkipRecords(reader, index)) return false;
  bool added = false;
  while (SkipWhitespace(reader.Text(), reader.Offset()) < reader.Text().size()) {
    XmlObject& record = children_.emplace_back();
    record.parent_ = this;
    record.depth_ = depth_ + 1;
    bool found = false;
    try {
      found = reader.Next(record, kShallow);
    } catch (...) {
      children_.pop_back();
      throw;
    }
    if (!found) {
      children_.pop_back();
      break;
    }
    if (record.extras_) record.extras_->declaration.clear();  // records are not roots
    added = true;
    if (index >= 0) break;
  }
  return added;
}

bool XmlObject::SaveFile(const std::string& path, bool scrambled) const {
  // The whole text is ready before the file is touched: a failure to build it
  // leaves the file as it was.
  XmlTextBuffer text;
  WriteText(text, *this);
  if (scrambled) Scramble(text.Span());
  LockedFile file(path, LockedFile::Mode::kWrite);
  return file.IsOpen() && file.ReplaceAll(text.View());
}

bool XmlObject::RemoveFileRecord(const std::string& path, int index, bool scrambled) {
  if (index < 0) return false;
  // One lock over reading, cutting and writing back, so no other writer's
  // change in between is lost.
  LockedFile file(path, LockedFile::Mode::kReadWrite);
  XmlTextBuffer content;
  if (!TextOf(file, scrambled, content)) return false;
  XmlElementReader reader(content.View());
  if (!SkipRecords(reader, index)) return false;
  const std::string_view text = reader.Text();
  const size_t start = SkipWhitespace(text, reader.Offset());
  XmlObject record;
  if (!reader.Next(record, kShallow)) return false;
  const size_t end = SkipWhitespace(text, reader.Offset());

  std::string rest;
  rest.reserve(text.size() - (end - start));
  rest.append(text.substr(0, start));
  rest.append(text.substr(end));
  if (scrambled) Scramble(rest);
  return file.ReplaceAll(rest);
}

}  // namespace lanprobe
