// The settings table: what the README documents and how a setting is read.
#include "common/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// One row of the README table: the variable names found between backticks in the first cell, and
// the second cell's text as written, backticks included.
struct ReadmeRow {
  std::vector<std::string> names;
  std::string defaultCell;
};

// Only spaces are stripped, not tabs; an empty or all-space string gives an empty result. Example:
// "  a b " has first=2 and last=4, so substr(2, 3) gives "a b".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Splits a Markdown table line on '|' and trims each cell. Text after the last bar is dropped, so
// "| a | b |" gives {"a", "b"}: start=1 and the bar at 4 give "a", then start=5 and the bar at 8
// give "b".
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  // Starting at 1 relies on the caller passing only lines whose first character is '|'.
  size_t start = 1;  // past the leading '|'
  for (size_t bar = line.find('|', start); bar != std::string::npos;
       start = bar + 1, bar = line.find('|', start)) {
    cells.push_back(Trimmed(line.substr(start, bar - start)));
  }
  return cells;
}

// The rows of the table under "## Settings"; a first cell may name several variables,
// each in backticks.
std::vector<ReadmeRow> ReadmeSettingsRows() {
  // If the README cannot be opened, getline fails at once and no rows come back, which the test's
  // ASSERT_FALSE reports.
  std::ifstream readme(LANPROBE_FIXTURES_DIR "/../../README.md");
  std::vector<ReadmeRow> rows;
  bool inSection = false;
  bool pastHeader = false;
  for (std::string line; std::getline(readme, line);) {
    // rfind at position 0 is a prefix test. Every level-2 heading resets the flag, so only rows
    // between "## Settings" and the next "## " heading are read.
    if (line.rfind("## ", 0) == 0) inSection = line == "## Settings";
    if (!inSection || line.empty() || line.front() != '|') continue;
    const std::vector<std::string> cells = Cells(line);
    // Table lines up to and including the separator row, the first one containing "---", are the
    // header and are skipped.
    if (!pastHeader) {
      pastHeader = line.find("---") != std::string::npos;
      continue;
    }
    ReadmeRow row;
    // Each backtick opens a name and the next backtick closes it, so "`A`, `B`" gives names A and
    // B.
    for (size_t open = cells.at(0).find('`'); open != std::string::npos;) {
      const size_t close = cells[0].find('`', open + 1);
      row.names.push_back(cells[0].substr(open + 1, close - open - 1));
      open = cells[0].find('`', close + 1);
    }
    // A row with a single cell gets an empty default.
    row.defaultCell = cells.size() > 1 ? cells[1] : "";
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(SettingsTest, ReadmeTableListsExactlyTheSettingsWithTheirDefaults) {
  const std::vector<ReadmeRow> rows = ReadmeSettingsRows();
  ASSERT_FALSE(rows.empty()) << "no table under ## Settings in the README";
  std::vector<std::string> documented;
  for (const ReadmeRow& row : rows) {
    documented.insert(documented.end(), row.names.begin(), row.names.end());
  }
  std::vector<std::string> settings;
  for (const SettingSpec& spec : kSettings) settings.emplace_back(spec.name);
  // Both lists are sorted, so the README's order does not matter. A name documented twice still
  // makes the vectors differ, so each setting must appear exactly once.
  std::sort(documented.begin(), documented.end());
  std::sort(settings.begin(), settings.end());
  EXPECT_EQ(documented, settings);

  for (const SettingSpec& spec : kSettings) {
    // Settings without a default are skipped, so their rows may have any text in the second cell.
    if (spec.defaultValue == nullptr) continue;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ReadmeRow& candidate) {
      return std::find(candidate.names.begin(), candidate.names.end(), spec.name) !=
             candidate.names.end();
    });
    ASSERT_NE(row, rows.end()) << spec.name;
    // The default must fill the whole cell inside one pair of backticks.
    EXPECT_EQ(row->defaultCell, std::string("`") + spec.defaultValue + "`") << spec.name;
  }
}

// An empty value is a value: a blank power-off command must not read as unset.
TEST(SettingsTest, ReadsTheEnvironmentThenTheDefault) {
  for (const SettingSpec& spec : kSettings) {
    SCOPED_TRACE(spec.name);
    {
      // With the variable unset, ReadSetting falls back to the table default, or gives nullptr
      // where the setting has none.
      testing::ScopedEnv unset(spec.name, nullptr);
      const char* value = ReadSetting(spec.setting);
      if (spec.defaultValue == nullptr) {
        EXPECT_EQ(value, nullptr);
      } else {
        EXPECT_STREQ(value, spec.defaultValue);
      }
    }
    {
      // An empty variable is returned as "" and does not fall back to the default.
      testing::ScopedEnv empty(spec.name, "");
      EXPECT_STREQ(ReadSetting(spec.setting), "");
    }
    {
      // A value with a space comes back unchanged.
      testing::ScopedEnv given(spec.name, "x y");
      EXPECT_STREQ(ReadSetting(spec.setting), "x y");
    }
  }
}

}  // namespace
}  // namespace lanprobe
