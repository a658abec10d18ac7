/*
 * Holds a map position's notes as bytes and shows them in one or two boxes. TNotesMemo displays
 * the bytes as Latin-1 with each CR LF turned into a line break. It returns the stored bytes
 * untouched until the text is edited, and after that it re-encodes the text. Edits are capped at
 * kMaxBytes: a paste is trimmed before it is inserted, and any other change that goes past the cap
 * is rolled back to the last text that fitted. TKorNotesManager owns a title bar, two captions and
 * two memos, shows the second pair only for two maps, and lays everything out again whenever one
 * of its setters changes a value.
 */
#include "app/kor_notes_manager.h"

#include <QLabel>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <cmath>

#include "app/services/translate.h"
#include "controls/xi_panel.h"
#include "platform/color.h"

namespace app {
namespace {

// Falls back to the untranslated text when the program has no translator.
QString Tr(const QString& text) {
  TTranslate* translator = ProgramTranslator();
  return translator != nullptr ? translator->TranslateText(text) : text;
}

QFont NotesFont() {
  QFont font(QStringLiteral("Microsoft Sans Serif"));
  font.setBold(true);
  return font;
}

}  // namespace

TNotesMemo::TNotesMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(NotesFont());
  connect(this, &QPlainTextEdit::textChanged, this, [this] { KeepWithinLimit(); });
}

// A line break counts as two bytes because Encode writes it as CR LF; for example, "ab\ncd" counts
// as 6.
int TNotesMemo::EncodedSize(const QString& text) {
  int size = 0;
  for (QChar c : text) size += c == QLatin1Char('\n') ? 2 : 1;
  return size;
}

// A character above 0xFF is stored as '?', so it is lost once the text is encoded.
std::string TNotesMemo::Encode(const QString& text) {
  std::string bytes;
  for (QChar c : text) {
    if (c == QLatin1Char('\n')) {
      bytes += "\r\n";
    } else {
      bytes += c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?';
    }
  }
  return bytes;
}

// Signals are blocked so that loading never reaches KeepWithinLimit. The document is then marked
// unmodified so that Bytes hands back original_ exactly.
void TNotesMemo::SetBytes(const std::string& bytes) {
  original_ = bytes;
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  {
    const QSignalBlocker blocker(this);
    setPlainText(text);
  }
  last_text_ = toPlainText();
  document()->setModified(false);
  repaint();
}

// Unedited text returns its bytes verbatim, so a lone LF survives. Once edited, "a\nb" comes back
// as "a\r\nb".
std::string TNotesMemo::Bytes() const {
  if (!document()->isModified()) return original_;
  return Encode(toPlainText());
}

void TNotesMemo::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText()) return;
  // A paste is cut at what fits in place of the selection.
  const QTextCursor cursor = textCursor();
  // Counts only the bytes outside the selection, since the paste replaces it. For example, 250
  // bytes in the box with 10 selected give a room of 15.
  const int kept = EncodedSize(toPlainText()) - EncodedSize(cursor.selection().toPlainText());
  int room = kMaxBytes - kept;
  QString text = source->text();
  // CR LF pairs and stray CRs both become one break, so each break costs exactly 2 bytes of room.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QString fitting;
  for (QChar c : text) {
    const int size = c == QLatin1Char('\n') ? 2 : 1;
    // Stops at the first character that does not fit. With 1 byte of room, the text "\nx" inserts
    // nothing.
    if (size > room) break;
    room -= size;
    fitting += c;
  }
  insertPlainText(fitting);
}

void TNotesMemo::KeepWithinLimit() {
  const QString text = toPlainText();
  if (EncodedSize(text) <= kMaxBytes) {
    last_text_ = text;
    return;
  }
  // Typing stops at the limit: the change that went beyond it is undone.
  const int position = std::max(0, textCursor().position() - static_cast<int>(text.size() - last_text_.size()));
  const QSignalBlocker blocker(this);
  setPlainText(last_text_);
  // Marks the document as edited so that Bytes encodes the restored text instead of returning
  // original_.
  document()->setModified(true);
  QTextCursor cursor = textCursor();
  cursor.setPosition(std::min(position, static_cast<int>(last_text_.size())));
  setTextCursor(cursor);
}

// Captions are children of the title bar, while the memos are children of the window. All of them
// start hidden until UpdateVisibility runs.
TKorNotesManager::TKorNotesManager(QWidget* window) {
  title_bar_ = controls::NewXiPanel(window, QStringLiteral("PanelNotesTitle"), platform::TColor::FromValue(3815994),
                                    platform::clBlack);
  title_bar_->SetColorLight(platform::clBlack);
  title_bar_->SetColorDark(platform::clBlack);
  title_bar_->SetDoubleBuffered(true);
  for (int i = 0; i < 2; ++i) {
    auto* caption = new QLabel(title_bar_);
    caption->setObjectName(QStringLiteral("LabelNotes%1").arg(i + 1));
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption->setAttribute(Qt::WA_TranslucentBackground);
    caption->setFont(NotesFont());
    QPalette white = caption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(white);
    caption->hide();
    captions_[static_cast<std::size_t>(i)] = caption;
    auto* memo = new TNotesMemo(window);
    memo->setObjectName(QStringLiteral("MemoNotes%1").arg(i + 1));
    memo->hide();
    memos_[static_cast<std::size_t>(i)] = memo;
  }
  TranslateCaptions();
  UpdateVisibility();
  Layout();
}

// The captions are deleted before the title bar that parents them; the reverse order would delete
// them twice.
TKorNotesManager::~TKorNotesManager() {
  for (QLabel*& caption : captions_) {
    delete caption;
    caption = nullptr;
  }
  delete title_bar_;
  for (TNotesMemo*& memo : memos_) {
    delete memo;
    memo = nullptr;
  }
}

void TKorNotesManager::TranslateCaptions() {
  captions_[0]->setText(Tr(QStringLiteral("Map 1 Notes")));
  captions_[1]->setText(Tr(QStringLiteral("Map 2 Notes")));
}

void TKorNotesManager::SetTop(int value) {
  if (value == top_) return;
  top_ = value;
  Layout();
}

void TKorNotesManager::SetLeft(int value) {
  if (value == left_) return;
  left_ = value;
  Layout();
}

void TKorNotesManager::SetWidth(int value) {
  if (value == width_) return;
  width_ = value;
  Layout();
}

void TKorNotesManager::SetHeight(int value) {
  if (value == height_) return;
  height_ = value;
  Layout();
}

void TKorNotesManager::SetShown(bool value) {
  if (value == shown_) return;
  shown_ = value;
  UpdateVisibility();
  Layout();
}

void TKorNotesManager::SetMapCount(int value) {
  // For example, 0 becomes 1 and 5 becomes 2. The clamp runs before the comparison, so a clamped
  // value equal to the current count does nothing.
  value = std::clamp(value, 1, 2);
  if (value == map_count_) return;
  map_count_ = value;
  Layout();
  UpdateVisibility();
}

std::string TKorNotesManager::GetNote(int index) const {
  if (index < 0 || index > 1) return {};
  return memos_[static_cast<std::size_t>(index)]->Bytes();
}

void TKorNotesManager::SetNote(int index, const std::string& bytes) {
  if (index < 0 || index > 1) return;
  memos_[static_cast<std::size_t>(index)]->SetBytes(bytes);
}

void TKorNotesManager::ClearNotes() {
  SetNote(0, {});
  SetNote(1, {});
}

void TKorNotesManager::Raise() {
  title_bar_->raise();
  for (TNotesMemo* memo : memos_) memo->raise();
}

// The second caption and memo show only when the area is shown and there are two maps.
void TKorNotesManager::UpdateVisibility() {
  const bool two = map_count_ == 2;
  title_bar_->setVisible(shown_);
  captions_[0]->setVisible(shown_);
  memos_[0]->setVisible(shown_);
  captions_[1]->setVisible(shown_ && two);
  memos_[1]->setVisible(shown_ && two);
  title_bar_->repaint();
  for (QLabel* caption : captions_) caption->repaint();
  for (TNotesMemo* memo : memos_) memo->repaint();
}

// Captions are placed in title-bar coordinates and memos in window coordinates, starting 5 pixels
// below the title bar.
void TKorNotesManager::Layout() {
  ++layout_count_;
  title_bar_->setGeometry(left_, top_, width_, kTitleHeight);
  const int memo_top = top_ + kTitleHeight + 5;
  const int memo_height = height_ - kTitleHeight;
  if (map_count_ == 1) {
    captions_[0]->setGeometry(0, 3, title_bar_->width(), captions_[0]->sizeHint().height());
    memos_[0]->setGeometry(left_, memo_top, width_, memo_height);
    return;
  }
  // Each caption takes half of the title bar's width.
  const int half = title_bar_->width() / 2;
  captions_[0]->setGeometry(0, 3, half, captions_[0]->sizeHint().height());
  captions_[1]->setGeometry(captions_[0]->x() + half, 3, half, captions_[1]->sizeHint().height());
  // Two memos share the width with a 5-pixel gap between them. For example, width 301 gives a
  // first memo of trunc(145.5) = 145; the second starts 150 pixels right of left_ and is 151 wide.
  const int first = static_cast<int>(std::trunc(width_ * 0.5 - 5));
  memos_[0]->setGeometry(left_, memo_top, first, memo_height);
  memos_[1]->setGeometry(memos_[0]->x() + first + 5, memo_top, width_ - first - 5, memo_height);
}

}  // namespace app
