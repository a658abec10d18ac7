/*
 * Translates English texts through one numeric string table, read from a tab-separated resource or
 * from a table set in its place. The constructor finds the highest English id holding a text and
 * maps each English text below it to its lowest id. TranslateText adds that id to the current
 * language's block base and reads the entry there, falling back to the text as passed. The
 * translator's methods share one recursive mutex, so a method already holding it, or the
 * OnLanguageChanged callback, can call the others. The global translator pointer is not owned, and
 * the destructor clears it when it points at the dying object.
 */
#include "app/services/translate.h"

#include <QFile>
#include <QStringList>

#include <array>

namespace app {
namespace {

TTranslate* g_translator = nullptr;
std::shared_ptr<const TStringTable> g_table_override;

// A backslash before r, n or t gives that control character; before anything else it gives that
// character, so "\\\\" becomes one backslash. A backslash at the very end is kept as it is.
QString Unescape(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\\') || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const QChar next = text[++i];
    if (next == QLatin1Char('r')) {
      out += QLatin1Char('\r');
    } else if (next == QLatin1Char('n')) {
      out += QLatin1Char('\n');
    } else if (next == QLatin1Char('t')) {
      out += QLatin1Char('\t');
    } else {
      out += next;
    }
  }
  return out;
}

}  // namespace

QString TMapStringTable::LoadString(int id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? QString() : it->second;
}

std::map<int, QString> ParseStringTable(const QString& source) {
  std::map<int, QString> entries;
  const QStringList lines = source.split(QLatin1Char('\n'));
  // Each line is taken by value so the carriage return of a CRLF file can be chopped off.
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    // A tab at position 0 means an empty id, and -1 means no tab; both lines are skipped.
    if (tab <= 0) continue;
    bool ok = false;
    const int id = line.left(tab).toInt(&ok);
    if (!ok || id < 0) continue;
    // Everything after the first tab is the text, so later tabs stay in it; a repeated id keeps
    // the last line's text.
    entries[id] = Unescape(QStringView(line).mid(tab + 1));
  }
  return entries;
}

void SetProgramStringTable(std::shared_ptr<const TStringTable> table) { g_table_override = std::move(table); }

std::shared_ptr<const TStringTable> ProgramStringTable() {
  // Without an override the resource is opened and parsed again on every call.
  if (g_table_override) return g_table_override;
  QFile file(QStringLiteral(":/translate/strings.tab"));
  // A missing resource gives an empty table, so every text then translates to itself.
  if (!file.open(QIODevice::ReadOnly)) return std::make_shared<TMapStringTable>();
  return std::make_shared<TMapStringTable>(ParseStringTable(QString::fromUtf8(file.readAll())));
}

TTranslate::TTranslate() : TTranslate(ProgramStringTable()) {}

TTranslate::TTranslate(std::shared_ptr<const TStringTable> table) : table_(std::move(table)) {
  if (!table_) table_ = std::make_shared<TMapStringTable>();
  // Scans down from 2499; bound_ becomes the highest id with a text, or stays 2500 when there is
  // none.
  for (int id = kEnglishIds - 1; id >= 0; --id) {
    if (!table_->LoadString(id).isEmpty()) {
      bound_ = id;
      break;
    }
  }
  // Only the first id of a text is stored: with "OK" at ids 3 and 7, first_id_ maps "OK" to 3.
  for (int id = 0; id < bound_; ++id) {
    const QString text = table_->LoadString(id);
    if (!first_id_.contains(text)) first_id_.insert(text, id);
  }
}

TTranslate::~TTranslate() {
  // Waits for a lookup still running on another thread.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (g_translator == this) g_translator = nullptr;
}

void TTranslate::SetLanguageId(std::uint16_t language_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (language_id == language_id_) return;
  language_id_ = language_id;
  // Runs with the lock still held; the recursive mutex lets the callback read the language back.
  if (OnLanguageChanged) OnLanguageChanged(*this);
}

std::uint16_t TTranslate::GetLanguageId() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return language_id_;
}

int TTranslate::GetLanguageBase() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return LanguageBase(language_id_);
}

QString TTranslate::TranslateText(const QString& text) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Locks the mutex a second time on this thread, which the recursive mutex allows.
  const int base = GetLanguageBase();
  if (base == 0) return text;
  const auto it = first_id_.constFind(text);
  if (it == first_id_.constEnd()) return text;
  // Example: block base 5000 and first id 12 read entry 5012; an empty entry returns the original
  // text.
  const QString translation = table_->LoadString(base + it.value());
  return translation.isEmpty() ? text : translation;
}

int TTranslate::LanguageBase(std::uint16_t language_id) {
  struct Block {
    int base;
    std::array<std::uint16_t, 5> ids;
  };
  static constexpr std::array<Block, 6> kBlocks{{
      {2500, {1041, 0, 0, 0, 0}},
      {5000, {1040, 2064, 0, 0, 0}},
      {7500, {1031, 2055, 3079, 4103, 5127}},
      {10000, {1043, 2067, 0, 0, 0}},
      {12500, {1036, 2060, 3084, 4108, 5132}},
      {17500, {1028, 2052, 3076, 4100, 5124}},
  }};
  // Needed before the search, because the zero padding in the block lists would otherwise match id
  // 0 and give 2500.
  if (language_id == 0) return 0;
  for (const Block& block : kBlocks) {
    for (std::uint16_t id : block.ids) {
      if (id == language_id) return block.base;
    }
  }
  // Spanish: primary language 10 (1034) in every sublanguage 1 to 20.
  if (language_id >= 1034 && language_id <= 1034 + 1024 * 19 && (language_id - 1034) % 1024 == 0) return 15000;
  return 0;
}

TTranslate* ProgramTranslator() { return g_translator; }

void SetProgramTranslator(TTranslate* translator) { g_translator = translator; }

QString Translated(const QString& text) {
  // The pointer is read once and used for both the test and the call.
  TTranslate* translator = g_translator;
  return translator != nullptr ? translator->TranslateText(text) : text;
}

}  // namespace app
