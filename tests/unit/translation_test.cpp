// Tests of the translator: language files, Translate and the text pool.
#include "common/translation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/xml_object.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTranslator(); }
  void TearDown() override { ResetTranslator(); }

  // Language files written here are found by LoadModuleCatalogs under the name
  // "<module>.<language>.xml".
  testing::ScopedTempDir dir_{true};
};

TEST_F(TranslationTest, TextIsUnchangedUntilTheTranslatorIsReady) {
  EXPECT_EQ(Translate("Don't"), "Don't");
  EXPECT_EQ(CurrentLanguage(), "");
  dir_.Write("m.fr.xml", R"(<t><e key="Don't" value="Ne pas"/></t>)");
  // Before InitializeTranslator the load is skipped, so no entry exists.
  LoadModuleCatalogs("m");  // not ready: the file is not read
  EXPECT_EQ(TranslationOf("Don't"), nullptr);
}

TEST_F(TranslationTest, ReadyTranslatorReplacesApostrophesEvenWithoutAFile) {
  InitializeTranslator("fr", false);
  LoadModuleCatalogs("absent");  // a missing file is silent
  // Once the translator is ready, Translate turns each apostrophe into a backtick, even in text
  // that has no entry.
  EXPECT_EQ(Translate("Don't"), "Don`t");
  EXPECT_EQ(CurrentLanguage(), "fr");
}

TEST_F(TranslationTest, LanguageFileEntriesTranslate) {
  // Any element with a key attribute counts, whatever its tag. A repeated key keeps its first
  // value, and an empty key, an empty value or a missing key adds nothing.
  dir_.Write("m.de.xml",
             "<table>"
             R"(<entry key="January" value="Januar"/>)"
             R"(<anything key="Link" value="Verbindung l'aktiv"/>)"
             R"(<entry key="January" value="Jänner"/>)"  // the first value stays
             R"(<entry key="" value="leer"/>)"
             R"(<entry key="Empty" value=""/>)"
             R"(<entry value="no key"/>)"
             "</table>");
  InitializeTranslator("de", false);
  LoadModuleCatalogs("m");
  EXPECT_EQ(Translate("January"), "Januar");
  EXPECT_EQ(Translate("Link"), "Verbindung l`aktiv");
  EXPECT_EQ(Translate("Empty"), "Empty");
  EXPECT_EQ(TranslationOf("Empty"), nullptr);
  EXPECT_EQ(TranslationOf(""), nullptr);
  ASSERT_NE(TranslationOf("Link"), nullptr);
  // The table keeps the apostrophe; only Translate's result has it replaced.
  EXPECT_EQ(*TranslationOf("Link"), "Verbindung l'aktiv");  // stored as loaded
}

TEST_F(TranslationTest, LaterFilesDoNotReplaceEarlierValues) {
  dir_.Write("a.fr.xml", R"(<t><e key="Test" value="Essai"/></t>)");
  dir_.Write("b.fr.xml", R"(<t><e key="Test" value="Autre"/><e key="Stop" value="Arret"/></t>)");
  InitializeTranslator("fr", false);
  LoadModuleCatalogs("a");
  LoadModuleCatalogs("b");
  // Across files the first loaded value also wins, while a later file still adds its new keys.
  EXPECT_EQ(Translate("Test"), "Essai");
  EXPECT_EQ(Translate("Stop"), "Arret");
}

TEST_F(TranslationTest, MalformedFileRaisesParseErrorAndKeepsTheTable) {
  dir_.Write("good.fr.xml", R"(<t><e key="Test" value="Essai"/></t>)");
  dir_.Write("bad.fr.xml", R"(<t><e key="Stop" value="Arret"/>)");
  InitializeTranslator("fr", false);
  LoadModuleCatalogs("good");
  EXPECT_THROW(LoadModuleCatalogs("bad"), ParseError);
  EXPECT_EQ(Translate("Test"), "Essai");
  // Nothing from the malformed file is kept, not even the entry before the error, and the earlier
  // table is unchanged.
  EXPECT_EQ(Translate("Stop"), "Stop");
}

TEST_F(TranslationTest, InitializeEmptiesTheTablesAndSwitchesLanguage) {
  dir_.Write("m.fr.xml", R"(<t><e key="Test" value="Essai"/></t>)");
  InitializeTranslator("fr", false);
  LoadModuleCatalogs("m");
  EXPECT_EQ(Translate("Test"), "Essai");
  // Reinitialising drops every loaded entry and switches the language.
  InitializeTranslator("it", false);
  EXPECT_EQ(Translate("Test"), "Test");
  EXPECT_EQ(CurrentLanguage(), "it");
}

TEST_F(TranslationTest, ConvertedValuesAreStoredInCodePage932AndTheFlagSticks) {
  // "年" in UTF-8 is E5 B9 B4, in code page 932 94 4E.
  dir_.Write("m.ja.xml", "<t><e key=\"year\" value=\"\xE5\xB9\xB4\"/></t>");
  InitializeTranslator("ja", true);
  LoadModuleCatalogs("m");
  EXPECT_EQ(Translate("year"), "\x94\x4E");

  // Passing false later does not turn conversion off; only ResetTranslator does, as the third load
  // shows by keeping the file's bytes as read.
  InitializeTranslator("ja", false);  // once set, conversion stays on
  LoadModuleCatalogs("m");
  EXPECT_EQ(Translate("year"), "\x94\x4E");

  ResetTranslator();
  InitializeTranslator("ja", false);
  LoadModuleCatalogs("m");
  EXPECT_EQ(Translate("year"), "\xE5\xB9\xB4");
}

TEST_F(TranslationTest, PooledTextIsStableAndTranslationOfFindsOnlyTranslations) {
  InitializeTranslator("fr", false);
  const std::string* first = PooledText("Check the cable");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "Check the cable");
  // A hundred other texts are pooled in between, yet the same text still gives back the first
  // pointer.
  for (int i = 0; i < 100; ++i) PooledText("filler " + std::to_string(i));
  EXPECT_EQ(PooledText("Check the cable"), first);
  // Pooling a text does not make it a translation.
  EXPECT_EQ(TranslationOf("Check the cable"), nullptr);
}

TEST_F(TranslationTest, ReadersDuringLoadsSeeWholeEntries) {
  dir_.Write("m.fr.xml", R"(<t><e key="Test" value="Essai"/><e key="Stop" value="Arret"/></t>)");
  InitializeTranslator("fr", false);
  std::atomic<bool> done{false};
  std::thread reader([&done] {
    // The reader stops after 100000 reads or when the loads end, whichever comes first; each read
    // must see either no entry or the whole value.
    for (int i = 0; i < 100000 && !done.load(); ++i) {
      const std::string text = Translate("Test");
      ASSERT_TRUE(text == "Test" || text == "Essai") << text;
    }
  });
  for (int i = 0; i < 50; ++i) {
    InitializeTranslator("fr", false);
    LoadModuleCatalogs("m");
  }
  done = true;
  reader.join();
  // After the last load the table holds every entry of the file.
  EXPECT_EQ(Translate("Stop"), "Arret");
}

}  // namespace
}  // namespace lanprobe
