#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace app {

// The program's table of texts by numeric id: English entries from id 0
// upward, and one block of translations per language from the language's
// base id. An id without a text reads as the empty text.
class TStringTable {
 public:
  virtual ~TStringTable() = default;
  virtual QString LoadString(int id) const = 0;
};

// A table held in memory.
class TMapStringTable : public TStringTable {
 public:
  TMapStringTable() = default;
  explicit TMapStringTable(std::map<int, QString> entries) : entries_(std::move(entries)) {}
  QString LoadString(int id) const override;
  void Set(int id, const QString& text) { entries_[id] = text; }

 private:
  std::map<int, QString> entries_;
};

// Reads a table from its text form: one entry a line, the id, a tab and the
// text, with \\, \r, \n and \t escaped; blank lines and lines starting with
// '#' are skipped. Malformed lines are skipped too.
std::map<int, QString> ParseStringTable(const QString& source);

// The table shipped with the program, from the resource ":/translate/strings.tab",
// unless another was set in its place (tests give their own).
std::shared_ptr<const TStringTable> ProgramStringTable();
// Sets the table ProgramStringTable returns; nullptr restores the shipped one.
void SetProgramStringTable(std::shared_ptr<const TStringTable> table);

// The program-wide translator: looks a text up among the English entries and
// returns its translation in the current language's block, or the text as
// passed.
class TTranslate {
 public:
  static constexpr int kEnglishIds = 2500;

  // On the program's own string table.
  TTranslate();
  explicit TTranslate(std::shared_ptr<const TStringTable> table);
  ~TTranslate();
  TTranslate(const TTranslate&) = delete;
  TTranslate& operator=(const TTranslate&) = delete;

  // Stores a new id and then calls OnLanguageChanged, still under the lock.
  // Setting the id it already has does nothing.
  void SetLanguageId(std::uint16_t language_id);
  std::uint16_t GetLanguageId() const;
  // The first id of the current language's block; 0 for none.
  int GetLanguageBase() const;
  QString TranslateText(const QString& text) const;

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }

  // The English entries searched are ids 0 to EnglishBound() - 1: the
  // highest English id holding a text is never matched, so the shipped table
  // ends with an entry that is never shown.
  int EnglishBound() const { return bound_; }

  // The block of a language identifier; 0 for English and every language
  // without a block.
  static int LanguageBase(std::uint16_t language_id);

  std::function<void(TTranslate&)> OnLanguageChanged;

 private:
  std::shared_ptr<const TStringTable> table_;
  int bound_ = kEnglishIds;
  // The lowest id of each English text below the bound: the result of
  // scanning upward from id 0, found without the scan.
  QHash<QString, int> first_id_;
  std::uint16_t language_id_ = 0;
  mutable std::recursive_mutex mutex_;
};

// The translator the program's windows use; none until the main window
// creates it.
TTranslate* ProgramTranslator();
void SetProgramTranslator(TTranslate* translator);
// The text through the program's translator, or unchanged when there is none.
QString Translated(const QString& text);

}  // namespace app
