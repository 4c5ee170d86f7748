// Plain-text tables for the terminal: left-aligned columns separated by two blanks,
// the last column wrapped to fit a width.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lanprobe::cli {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headers);
  /// Missing cells are empty; extra cells are dropped.
  void AddRow(std::vector<std::string> cells);
  size_t rows() const { return rows_.size(); }
  /// With `width` above 0, the last column wraps (after ", " or blanks where it can)
  /// so that lines stay within it; it keeps at least 20 columns.
  std::string Render(size_t width = 0) const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

/// Columns a UTF-8 text takes (one per character).
size_t DisplayWidth(const std::string& text);
/// Splits `text` into lines of at most `width` columns, breaking after ", " or a blank
/// where possible.
std::vector<std::string> WrapText(const std::string& text, size_t width);

}  // namespace lanprobe::cli
