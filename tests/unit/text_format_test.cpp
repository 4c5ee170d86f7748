// Tests of duration, time and date formatting in each language's conventions.
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/translation.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// 2026-01-01 00:05:09 UTC, a Thursday.
constexpr std::time_t kNewYearMorning = 1767225909;
// 2026-01-01 12:00:00 UTC.
constexpr std::time_t kNewYearNoon = 1767268800;
// 2026-03-05 13:07:08 UTC, a Thursday.
constexpr std::time_t kMarchAfternoon = 1772716028;
// 2026-12-04 15:54:52 UTC, a Friday.
constexpr std::time_t kDecemberAfternoon = 1796399692;

// Fixes the local time zone for one scope and puts the previous one back.
class ScopedTimeZone {
 public:
  // The previous TZ is copied into old_ before setenv runs, because the pointer getenv returns may
  // not survive a later change to the environment.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    // hadOld_ tells an unset TZ apart from one set to an empty text, so the destructor can unset
    // it instead of setting it empty.
    if (old != nullptr) old_ = old, hadOld_ = true;
    ::setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ at once, so the formatters' next local time conversion
    // uses the new zone.
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    // tzset again, so the tests that follow convert with the restored zone.
    tzset();
  }
  // Copying is deleted so that one object alone restores a given zone.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};

class TextFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTranslator(); }
  void TearDown() override { ResetTranslator(); }

  // Resetting first means an empty language leaves the translator uninitialised, which is the ""
  // row in the tables below.
  static void UseLanguage(const std::string& language) {
    ResetTranslator();
    if (!language.empty()) InitializeTranslator(language, false);
  }

  testing::ScopedTempDir dir_{true};  // no language files unless a test writes them
  // With local time fixed to UTC, the UTC times in the constants' comments are also the local
  // times the formatters show.
  ScopedTimeZone zone_{"UTC"};
};

// One row per language column; "" is the translator not initialised.
struct Row {
  const char* language;
  const char* expected;
};

TEST_F(TextFormatTest, DurationInEveryLanguage) {
  // 3725 seconds is 1 h 2 min 5 s; the English and default rows pad the hour to two places with a
  // blank, while the French, German and Spanish rows use a zero.
  const std::vector<Row> rows = {{"fr", "01:02:05"}, {"it", "1.02.05"}, {"de", "01:02:05"},
                                 {"es", "01:02:05"}, {"ja", "1:02:05"}, {"en", " 1:02:05"},
                                 {"", " 1:02:05"}};
  for (const Row& row : rows) {
    UseLanguage(row.language);
    EXPECT_EQ(FormatDuration(3725), row.expected) << "language " << row.language;
  }
  UseLanguage("");
  EXPECT_EQ(FormatDuration(0), " 0:00:00");
  // 4294967295 s holds 1193046 whole hours (4294965600 s) and 1695 s more, that is 28 min 15 s;
  // the hour field widens rather than wrapping.
  EXPECT_EQ(FormatDuration(4294967295u), "1193046:28:15");
}

TEST_F(TextFormatTest, ElapsedBelowAMillisecondBelowASecondAndAbove) {
  dir_.Write("m.fr.xml", R"(<t><e key="ms" value="msec"/></t>)");
  InitializeTranslator("fr", false);
  LoadModuleCatalogs("m");
  // Below a millisecond the text is a fixed "< 1" followed by the unit, here the translated one.
  EXPECT_EQ(FormatElapsed(0.0004), "< 1 msec");
  EXPECT_EQ(FormatElapsed(0.25), "250 msec");
  // 3725.9 s is cut to 3725 s, not rounded; from one second up the language's duration layout
  // applies.
  EXPECT_EQ(FormatElapsed(3725.9), "01:02:05");

  UseLanguage("");
  EXPECT_EQ(FormatElapsed(0.0004), "< 1 ms");
  EXPECT_EQ(FormatElapsed(0.25), "250 ms");
  // 0.9999 s gives 999 ms, so milliseconds are truncated as well.
  EXPECT_EQ(FormatElapsed(0.9999), "999 ms");
  EXPECT_EQ(FormatElapsed(3725.9), " 1:02:05");
  // Values no caller should pass still give a defined text.
  EXPECT_EQ(FormatElapsed(-5.0), "< 1 ms");
  EXPECT_EQ(FormatElapsed(std::nan("")), "< 1 ms");
  // 1e12 s gives the same text as 4294967295 s in FormatDuration, so larger values are held at
  // that limit.
  EXPECT_EQ(FormatElapsed(1e12), "1193046:28:15");
}

TEST_F(TextFormatTest, TimeOfDayInEveryLanguage) {
  struct TimeRow {
    const char* language;
    const char* morning;
    const char* noon;
    const char* afternoon;
  };
  // The midnight hour and noon both read 12 in the twelve-hour rows, where only the a.m./p.m. or
  // AM/PM suffix tells them apart; the Italian and Japanese rows leave the hour unpadded.
  const std::vector<TimeRow> rows = {
      {"fr", "00:05:09", "12:00:00", "13:07:08"},
      {"it", "0.05.09", "12.00.00", "13.07.08"},
      {"de", "00:05:09", "12:00:00", "13:07:08"},
      {"es", "12:05:09 a.m.", "12:00:00 p.m.", "01:07:08 p.m."},
      {"ja", "0:05:09", "12:00:00", "13:07:08"},
      {"", "12:05:09 AM", "12:00:00 PM", "01:07:08 PM"},
  };
  for (const TimeRow& row : rows) {
    UseLanguage(row.language);
    EXPECT_EQ(FormatTimeOfDay(kNewYearMorning), row.morning) << "language " << row.language;
    EXPECT_EQ(FormatTimeOfDay(kNewYearNoon), row.noon) << "language " << row.language;
    EXPECT_EQ(FormatTimeOfDay(kMarchAfternoon), row.afternoon) << "language " << row.language;
  }
}

TEST_F(TextFormatTest, ShortDateInEveryLanguage) {
  // Every row is 5 March 2026; only the default row puts the month first and drops the leading
  // zeros.
  const std::vector<Row> rows = {{"fr", "05/03/2026"}, {"it", "05/03/2026"}, {"de", "05.03.2026"},
                                 {"es", "05/03/2026"}, {"ja", "2026/03/05"}, {"", "3/5/2026"}};
  for (const Row& row : rows) {
    UseLanguage(row.language);
    EXPECT_EQ(FormatShortDate(kMarchAfternoon), row.expected) << "language " << row.language;
  }
}

TEST_F(TextFormatTest, LongDateInEveryLanguage) {
  // Weekday and month names stay in English unless a language file translates them, as the next
  // test shows.
  const std::vector<Row> rows = {
      {"fr", "Thursday 5 March 2026"},
      {"it", "Thursday 5 March 2026"},
      {"de", "Thursday, 5. March 2026"},
      {"es", "Thursday, 05 de March de 2026"},
      {"ja",
       "2026\x94\x4E"
       "3\x8C\x8E"
       "5\x93\xFA"},
      {"", "Thursday, March 05, 2026"},
  };
  for (const Row& row : rows) {
    UseLanguage(row.language);
    EXPECT_EQ(FormatLongDate(kMarchAfternoon), row.expected) << "language " << row.language;
  }
}

TEST_F(TextFormatTest, LongDateTranslatesNamesThatHaveATranslation) {
  // Only "January" has an entry, so the month is translated while the weekday stays in English.
  dir_.Write("m.de.xml", R"(<t><e key="January" value="Januar"/></t>)");
  InitializeTranslator("de", false);
  LoadModuleCatalogs("m");
  EXPECT_EQ(FormatLongDate(kNewYearMorning), "Thursday, 1. Januar 2026");
}

TEST_F(TextFormatTest, FormattersUseLocalTime) {
  // "JST-9" is the POSIX form of a zone nine hours ahead of UTC; this object is destroyed first
  // and restores UTC, and the fixture's zone then restores the original.
  ScopedTimeZone tokyo("JST-9");
  UseLanguage("fr");
  // 00:05:09 UTC plus nine hours is 09:05:09 local time.
  EXPECT_EQ(FormatTimeOfDay(kNewYearMorning), "09:05:09");
  EXPECT_EQ(FormatShortDate(kMarchAfternoon), "05/03/2026");
  EXPECT_EQ(CtimeText(kMarchAfternoon), "Thu Mar  5 22:07:08 2026");
  // Local 22:07:08 on 5 March plus eleven hours is 09:07:08 on 6 March.
  EXPECT_EQ(FormatShortDate(kMarchAfternoon + 11 * 3600), "06/03/2026");
}

TEST_F(TextFormatTest, CtimeTextHasTheCLibraryLayoutWithoutLineFeed) {
  // A one-digit day is padded with a blank to two places, as in the asctime layout.
  EXPECT_EQ(CtimeText(kDecemberAfternoon), "Fri Dec  4 15:54:52 2026");
  // Ten days after Thursday 1 January is Sunday 11 January.
  EXPECT_EQ(CtimeText(kNewYearMorning + 10 * 86400), "Sun Jan 11 00:05:09 2026");
  // asctime_r needs at least 26 bytes; 32 is enough.
  char buffer[32];
  const std::time_t when = kDecemberAfternoon;
  std::tm local{};
  ASSERT_NE(localtime_r(&when, &local), nullptr);
  ASSERT_NE(asctime_r(&local, buffer), nullptr);
  // asctime_r ends its text with a line feed, which CtimeText leaves out.
  EXPECT_EQ(CtimeText(kDecemberAfternoon) + "\n", buffer);
}

TEST_F(TextFormatTest, ZeroMeansNow) {
  UseLanguage("de");
  // Reading the clock on both sides covers a change of day between the two reads, so either date
  // is accepted.
  const std::time_t before = std::time(nullptr);
  const std::string today = FormatShortDate(0);
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(today == FormatShortDate(before) || today == FormatShortDate(after)) << today;
}

}  // namespace
}  // namespace lanprobe
