// Plain-text tables for the terminal.
#include "text_table.h"

#include <algorithm>

namespace lanprobe::cli {
namespace {

constexpr size_t kGap = 2;
constexpr size_t kMinLastColumn = 20;

// Byte count of the longest prefix of `text` that takes at most `width` columns.
size_t PrefixBytes(const std::string& text, size_t width) {
  // Counts lead bytes and stops at the one that would begin column width+1, so the prefix never
  // splits a UTF-8 character; "héllo" at width 2 gives 3 bytes, "hé".
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && columns++ == width) return i;
  }
  return text.size();
}

}  // namespace

// Counts each byte that is not a 10xxxxxx continuation byte, so every character counts as one
// column whatever its shape on screen.
size_t DisplayWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::vector<std::string> WrapText(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string rest = text;
  width = std::max<size_t>(width, 1);
  while (DisplayWidth(rest) > width) {
    const size_t fit = PrefixBytes(rest, width);
    // rfind also looks at the byte at fit itself, so a blank just past the width still allows a
    // full line; "aaa bbb" at width 5 cuts at 3, giving "aaa" and "bbb".
    size_t cut = rest.rfind(' ', fit);
    if (cut == std::string::npos || cut == 0) cut = fit;  // one long word: cut it
    std::string line = rest.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    rest.erase(0, cut);
    rest.erase(0, rest.find_first_not_of(' '));
  }
  // An empty text still yields one empty line, so every row renders at least one line.
  if (!rest.empty() || lines.empty()) lines.push_back(rest);
  return lines;
}

TextTable::TextTable(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void TextTable::AddRow(std::vector<std::string> cells) {
  // Padding or truncating here lets Render index every row by header position without bounds
  // checks.
  cells.resize(headers_.size());
  rows_.push_back(std::move(cells));
}

std::string TextTable::Render(size_t width) const {
  const size_t count = headers_.size();
  // With width 0 the last column keeps its widest cell, so nothing wraps.
  if (count == 0) return {};
  std::vector<size_t> widths(count, 0);
  for (size_t c = 0; c < count; ++c) widths[c] = DisplayWidth(headers_[c]);
  for (const auto& row : rows_) {
    for (size_t c = 0; c < count; ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  size_t lead = 0;  // columns before the last one, gaps included
  for (size_t c = 0; c + 1 < count; ++c) lead += widths[c] + kGap;
  size_t last = widths[count - 1];
  // min keeps the subtraction from wrapping around when lead exceeds width; the result is floored
  // at 20, so width 60, lead 50, widest 30 gives 20 and lines may pass the width.
  if (width > 0 && lead + last > width)
    last = std::max(kMinLastColumn, width - std::min(width, lead));

  std::string out;
  auto emit = [&](const std::vector<std::string>& cells) {
    const std::vector<std::string> wrapped = WrapText(cells[count - 1], last);
    for (size_t line = 0; line < wrapped.size(); ++line) {
      std::string text;
      for (size_t c = 0; c + 1 < count; ++c) {
        // Continuation lines blank the leading cells but keep their padding, so wrapped text stays
        // aligned under the last column.
        const std::string cell = line == 0 ? cells[c] : std::string();
        text += cell + std::string(widths[c] - DisplayWidth(cell) + kGap, ' ');
      }
      text += wrapped[line];
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out += text + "\n";
    }
  };
  emit(headers_);
  for (const auto& row : rows_) emit(row);
  return out;
}

}  // namespace lanprobe::cli
