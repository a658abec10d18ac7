#pragma once

#include <QString>

#include <algorithm>
#include <array>

namespace app {

// The notes area below the table grid.
// Its work comes with its own unit; until then it only keeps the texts of
// its one or two memos, so that the position names survive showing a map.
class TKorNotesManager {
 public:
  TKorNotesManager() = default;

  // One or two memos.
  void SetMemoCount(int count) { count_ = std::clamp(count, 1, 2); }
  int MemoCount() const { return count_; }
  QString Text(int index) const { return index >= 0 && index < 2 ? texts_[index] : QString(); }
  void SetText(int index, const QString& text) {
    if (index >= 0 && index < 2) texts_[index] = text;
  }
  void ClearTexts() { texts_ = {}; }

 private:
  int count_ = 1;
  std::array<QString, 2> texts_;
};

}  // namespace app
