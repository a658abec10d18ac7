#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

class QLabel;
class QWidget;

namespace controls {
class TXiPanel;
}

namespace app {

// A notes box: shows a position's name bytes as Latin-1 with CR LF as a
// line break, and holds at most kMaxBytes of them. Unedited, it gives back
// exactly the bytes it was given; edited, its text with CR LF breaks and
// "?" for a character outside Latin-1.
class TNotesMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  // A position name's room in a file and in the module's name slot.
  static constexpr int kMaxBytes = 255;

  explicit TNotesMemo(QWidget* parent);

  void SetBytes(const std::string& bytes);
  std::string Bytes() const;
  // The size of a text once stored.
  static int EncodedSize(const QString& text);
  static std::string Encode(const QString& text);

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void KeepWithinLimit();

  std::string original_;
  QString last_text_;
};

// The notes area below the table grid: a title bar with one caption per
// map position and one notes box per position, one or two of them. The
// controls are children of the given window and belong to the manager.
class TKorNotesManager {
 public:
  static constexpr int kTitleHeight = 20;

  explicit TKorNotesManager(QWidget* window);
  ~TKorNotesManager();
  TKorNotesManager(const TKorNotesManager&) = delete;
  TKorNotesManager& operator=(const TKorNotesManager&) = delete;

  // Each lays the area out again only when the value changed.
  void SetTop(int value);
  void SetLeft(int value);
  void SetWidth(int value);
  void SetHeight(int value);
  void SetShown(bool value);
  // Clamped to 1 and 2.
  void SetMapCount(int value);
  int MapCount() const { return map_count_; }
  bool Shown() const { return shown_; }

  // The bytes of box 0 or 1; empty for any other index.
  std::string GetNote(int index) const;
  // Box 0 or 1 takes the bytes; other indexes are ignored.
  void SetNote(int index, const std::string& bytes);
  void ClearNotes();
  // The captions in the current language.
  void TranslateCaptions();
  void Raise();

  void UpdateVisibility();
  void Layout();

  controls::TXiPanel* TitleBar() const { return title_bar_; }
  QLabel* Caption(int index) const { return captions_.at(static_cast<std::size_t>(index)); }
  TNotesMemo* Memo(int index) const { return memos_.at(static_cast<std::size_t>(index)); }
  // How often the area was laid out (tests).
  int LayoutCount() const { return layout_count_; }

 private:
  std::int32_t top_ = 0;
  std::int32_t left_ = 0;
  std::int32_t height_ = 0;
  std::int32_t width_ = 0;
  bool shown_ = false;
  int map_count_ = 1;
  controls::TXiPanel* title_bar_ = nullptr;
  std::array<QLabel*, 2> captions_{};
  std::array<TNotesMemo*, 2> memos_{};
  int layout_count_ = 0;
};

}  // namespace app
