/*
 * Tests TTranslate, which finds the lowest id below EnglishBound whose English text equals the
 * input, then shows the entry at that id plus the current language's base. The English text is
 * kept when that entry is empty or the language's base is 0. Fixture builds a small table with a
 * German block at 7500, and CountingTable wraps a map table to count its reads. Further tests
 * cover the bound of full and empty tables, the language-to-base mapping, the change handler, the
 * shipped table and the text form of table files.
 */
#include "app/services/translate.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace app {
namespace {

// LanguageBases confirms this id maps to kGermanBase (1031 → 7500).
constexpr std::uint16_t kGerman = 1031;
constexpr int kGermanBase = 7500;

// A table that counts its reads.
class CountingTable : public TStringTable {
 public:
  explicit CountingTable(std::map<int, QString> entries) : table_(std::move(entries)) {}
  // Counts every call; reads is atomic and mutable because LoadString is const.
  QString LoadString(int id) const override {
    ++reads;
    return table_.LoadString(id);
  }
  mutable std::atomic<int> reads{0};

 private:
  TMapStringTable table_;
};

// English ids 0..5 and German entries at 7500+id. EnglishBound comes out as 5, so the entry "Last"
// at id 5 is never searched.
std::map<int, QString> Fixture() {
  return {
      {0, "Get Map"},    {1, "OK"},           {2, "Send Map"}, {3, "Get Map"}, {4, "Save Map"},
      {5, "Last"},       // the highest English id: never matched
      {kGermanBase + 0, "Karte holen"},
      {kGermanBase + 1, ""},              // no translation
      {kGermanBase + 2, "Send Map"},      // same as English, still a translation
      {kGermanBase + 3, "never used"},    // duplicate English text: id 0 wins
      {kGermanBase + 4, "Karte speichern"},
      {kGermanBase + 5, "Letzte"},
  };
}

TEST(TranslateTest, ScanRulesOnAFixtureTable) {
  TTranslate translate(std::make_shared<TMapStringTable>(Fixture()));
  EXPECT_EQ(translate.EnglishBound(), 5);
  translate.SetLanguageId(kGerman);
  // Example: "Get Map" is found at ids 0 and 3, and the lowest, 0, gives entry 7500, "Karte
  // holen". "OK" is id 1, and entry 7501 is empty, so "OK" stays.
  const struct {
    const char* english;
    const char* shown;
  } cases[] = {
      {"Get Map", "Karte holen"},       // lowest of two ids
      {"Save Map", "Karte speichern"},  // just below the bound
      {"Last", "Last"},                 // the bound itself
      {"OK", "OK"},                     // empty translation entry
      {"ok", "ok"},                     // case counts
      {"Send Map", "Send Map"},
      {"Get Map ", "Get Map "},  // matched whole
      {"Unknown", "Unknown"},
  };
  // The whole string is compared with its case, so "ok" and "Get Map " find no id and come back
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(translate.TranslateText(c.english), QString(c.shown)) << c.english;
}

TEST(TranslateTest, LanguagesWithoutABlockDoNotReadTheTable) {
  auto table = std::make_shared<CountingTable>(Fixture());
  TTranslate translate(table);
  // Each of these ids has base 0. The read count is taken around TranslateText alone, so reads
  // done by SetLanguageId don't count.
  for (std::uint16_t id : {0, 1033, 2057, 1049, 65535}) {
    translate.SetLanguageId(id);
    const int before = table->reads;
    EXPECT_EQ(translate.TranslateText("Get Map"), QString("Get Map")) << id;
    EXPECT_EQ(table->reads, before) << id;
  }
}

// With every English id filled, the bound is 2499. "text 2498" maps to 7500+2498, but "text 2499"
// lies at the bound and keeps its English. An empty table reports kEnglishIds and translates
// nothing.
TEST(TranslateTest, AFullTableLeavesItsLastIdUnsearched) {
  std::map<int, QString> entries;
  for (int id = 0; id < TTranslate::kEnglishIds; ++id) entries[id] = QString("text %1").arg(id);
  entries[kGermanBase + 2498] = "vorletzter";
  entries[kGermanBase + 2499] = "letzter";
  TTranslate translate(std::make_shared<TMapStringTable>(entries));
  EXPECT_EQ(translate.EnglishBound(), 2499);
  translate.SetLanguageId(kGerman);
  EXPECT_EQ(translate.TranslateText("text 2498"), QString("vorletzter"));
  EXPECT_EQ(translate.TranslateText("text 2499"), QString("text 2499"));

  TTranslate empty(std::make_shared<TMapStringTable>());
  EXPECT_EQ(empty.EnglishBound(), TTranslate::kEnglishIds);
  empty.SetLanguageId(kGerman);
  EXPECT_EQ(empty.TranslateText("Get Map"), QString("Get Map"));
}

// The bases come in steps of 2500, from 2500 up to 17500. Ids outside the mapping, such as 6151
// and 21514, get 0, as English does.
TEST(TranslateTest, LanguageBases) {
  const struct {
    std::uint16_t id;
    int base;
  } cases[] = {
      {1041, 2500},  {1040, 5000},  {2064, 5000},  {1031, 7500},  {5127, 7500},  {6151, 0},
      {1043, 10000}, {2067, 10000}, {1036, 12500}, {5132, 12500}, {1034, 15000}, {2058, 15000},
      {3082, 15000}, {20490, 15000}, {21514, 0},   {1028, 17500}, {2052, 17500}, {5124, 17500},
      {1033, 0},     {0, 0},        {10, 0},       {2057, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TTranslate::LanguageBase(c.id), c.base) << c.id;
}

TEST(TranslateTest, HandlerRunsOncePerChangeAfterTheIdIsStored) {
  TTranslate translate(std::make_shared<TMapStringTable>(Fixture()));
  std::vector<std::pair<std::uint16_t, QString>> calls;
  // The first SetLanguageId(1033) fires the handler, so the starting id is not 1033. The handler
  // already sees the new id and translates with the new base, so the id is stored before it runs.
  translate.OnLanguageChanged = [&](TTranslate& t) {
    // Re-entering the translator from its own handler must work.
    calls.emplace_back(t.GetLanguageId(), t.TranslateText("Get Map"));
  };
  translate.SetLanguageId(1033);
  translate.SetLanguageId(1033);
  translate.SetLanguageId(kGerman);
  translate.SetLanguageId(kGerman);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(std::uint16_t{1033}, QString("Get Map")));
  EXPECT_EQ(calls[1], std::make_pair(kGerman, QString("Karte holen")));
  EXPECT_EQ(translate.GetLanguageBase(), kGermanBase);
}

// The shipped table: English only, ending with an entry that is never shown,
// so that a block added later translates every real text.
TEST(TranslateTest, ShippedTableLetsEveryRealTextBeTranslated) {
  const auto shipped = ProgramStringTable();
  TTranslate english(shipped);
  const int bound = english.EnglishBound();
  ASSERT_GT(bound, 30);
  EXPECT_EQ(shipped->LoadString(0), QString("&File"));
  // The English range must have no gaps, and ids 2500..19999, where language blocks live, must be
  // empty.
  for (int id = 0; id < bound; ++id) EXPECT_FALSE(shipped->LoadString(id).isEmpty()) << "gap at " << id;
  for (int id = 2500; id < 20000; ++id) ASSERT_TRUE(shipped->LoadString(id).isEmpty()) << "block entry " << id;

  std::map<int, QString> with_block;
  // Ids up to the bound are copied, the bound's own entry too, as the shipped table has it. Each
  // one also gets a "de:" copy at 7500+id.
  for (int id = 0; id <= bound; ++id) {
    with_block[id] = shipped->LoadString(id);
    with_block[kGermanBase + id] = "de:" + shipped->LoadString(id);
  }
  TTranslate german(std::make_shared<TMapStringTable>(with_block));
  german.SetLanguageId(kGerman);
  for (int id = 0; id < bound; ++id) {
    const QString english_text = shipped->LoadString(id);
    EXPECT_EQ(german.TranslateText(english_text), "de:" + english_text);
  }
}

TEST(TranslateTest, TableTextForm) {
  const auto entries = ParseStringTable(
      "# comment\n0\tLine one\\r\\nLine two\r\n\n1\tback\\\\slash\\ttab\nbad line\n-3\tnegative\n7500\tKarte\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at(0), QString("Line one\r\nLine two"));
  EXPECT_EQ(entries.at(1), QString("back\\slash\ttab"));
  EXPECT_EQ(entries.at(7500), QString("Karte"));
}

}  // namespace
}  // namespace app
