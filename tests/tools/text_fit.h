#pragma once

// Whether the texts of a window fit the places its controls were given:
// each text is measured in its control's font and compared with the room
// the control leaves for it (the style's frame, indicator and margins
// taken off). And whether the controls themselves fit the window: each
// lies inside its parent, and each grid shows all its rows and columns.
//
//   EXPECT_THAT(text_fit::Misfits(form), ::testing::IsEmpty());
//   EXPECT_EQ(text_fit::Check(label, QStringLiteral("3 Devices Connected")), std::nullopt);
//   EXPECT_THAT(text_fit::LayoutFaults(form, {"Table"}), ::testing::IsEmpty());

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace text_fit {

// A text larger than its place.
struct TMisfit {
  std::string where;  // the control's object name, after its parents'
  std::string text;
  int need_width = 0, room_width = 0;
  int need_height = 0, room_height = 0;
};

inline std::ostream& operator<<(std::ostream& os, const TMisfit& m) {
  return os << m.where << " \"" << m.text << "\" needs " << m.need_width << " x " << m.need_height << ", has "
            << m.room_width << " x " << m.room_height;
}
inline void PrintTo(const TMisfit& m, std::ostream* os) { *os << m; }

inline std::string PathOf(const QWidget* widget) {
  std::string path;
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w->objectName().isEmpty()) continue;
    path = w->objectName().toStdString() + (path.empty() ? "" : "/" + path);
    if (w->isWindow()) break;
  }
  return path;
}

inline std::optional<TMisfit> Compare(const QWidget* widget, const QString& text, QSize need, QSize room) {
  // A control that reaches past its parent's edge is cut there.
  if (const QWidget* parent = widget->parentWidget(); parent != nullptr && !widget->isWindow()) {
    room = room.boundedTo((widget->geometry() & parent->rect()).size());
  }
  if (need.width() <= room.width() && need.height() <= room.height()) return std::nullopt;
  return TMisfit{PathOf(widget), text.toStdString(), need.width(), room.width(), need.height(), room.height()};
}

// What a text needs in a font: its widest line and its lines' height.
inline QSize TextSize(const QFont& font, const QString& text, int flags = 0) {
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  return QFontMetrics(font).boundingRect(QRect(), flags, shown).size();
}

// The program's own labels and panels: one line, their Caption in their
// font.
inline bool HasCaption(const QWidget* widget) { return widget->metaObject()->indexOfProperty("Caption") >= 0; }

// Where a control that places its caption itself would draw a text, when
// it says so (TextRect(QString)).
inline std::optional<QRect> DrawnTextRect(QWidget* widget, const QString& text) {
  if (widget->metaObject()->indexOfMethod("TextRect(QString)") < 0) return std::nullopt;
  QRect drawn;
  if (!QMetaObject::invokeMethod(widget, "TextRect", Qt::DirectConnection, Q_RETURN_ARG(QRect, drawn),
                                 Q_ARG(QString, text))) {
    return std::nullopt;
  }
  return drawn;
}

// A text drawn at `drawn` must lie inside the part of its control that its
// parent shows.
inline std::optional<TMisfit> CompareDrawn(const QWidget* widget, const QString& text, const QRect& drawn) {
  QRect shown = widget->rect();
  if (const QWidget* parent = widget->parentWidget(); parent != nullptr && !widget->isWindow()) {
    shown &= parent->rect().translated(-widget->pos());
  }
  if (shown.contains(drawn)) return std::nullopt;
  const QRect reach = shown | drawn;
  return TMisfit{PathOf(widget), text.toStdString(), reach.width(), shown.width(), reach.height(), shown.height()};
}

// Pixels kept clear between a button's text and its frame.
constexpr int kButtonPadding = 2;

// One text in one control: nullopt when it fits, or when the control is of
// a kind not measured here.
inline std::optional<TMisfit> Check(QWidget* widget, const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QStyle* style = widget->style();
  if (HasCaption(widget)) {
    if (const auto drawn = DrawnTextRect(widget, text)) return CompareDrawn(widget, text, *drawn);
    // Drawn crisp, as the class library draws: whole-pixel glyph widths.
    QFont crisp = widget->font();
    crisp.setStyleStrategy(QFont::NoAntialias);
    return Compare(widget, text, TextSize(crisp, text), widget->size());
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
      return std::nullopt;
    }
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    if (label->wordWrap()) {
      QString shown = text;
      shown.remove(QLatin1Char('\r'));
      const QRect bounds = QFontMetrics(label->font())
                               .boundingRect(QRect(0, 0, room.width(), 100000),
                                             static_cast<int>(label->alignment()) | Qt::TextWordWrap, shown);
      return Compare(widget, text, bounds.size(), room.size());
    }
    const int flags = label->buddy() != nullptr ? Qt::TextShowMnemonic : 0;
    return Compare(widget, text, TextSize(label->font(), text, flags), room.size());
  }
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    room.adjust(kButtonPadding, 0, -kButtonPadding, 0);
    if (!button->icon().isNull()) room.setWidth(room.width() - button->iconSize().width() - 4);
    return Compare(widget, text, TextSize(button->font(), text, Qt::TextShowMnemonic), room.size());
  }
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = text;
    const QRect room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return Compare(widget, text, TextSize(box->font(), text, Qt::TextShowMnemonic), room.size());
  }
  if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = text;
    const QRect room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    return Compare(widget, text, TextSize(radio->font(), text, Qt::TextShowMnemonic), room.size());
  }
  if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = text;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (group->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    // The frame must show on both sides of the title.
    const QSize need = TextSize(group->font(), text, Qt::TextShowMnemonic);
    return Compare(widget, text, QSize(need.width() + 2 * label.left(), need.height()),
                   QSize(group->width(), label.height()));
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect room = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return Compare(widget, text, TextSize(combo->font(), text), room.size());
  }
  return std::nullopt;
}

// The texts a control shows now: its caption, or every item of a drop-down
// list.
inline QStringList TextsOf(QWidget* widget) {
  if (HasCaption(widget)) return {widget->property("Caption").toString()};
  if (auto* label = qobject_cast<QLabel*>(widget)) return {label->text()};
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return {button->text()};
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return {group->title()};
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  return {};
}

// Every text of every control that the window shows now, or would show
// were it visible.
inline std::vector<TMisfit> Misfits(QWidget* window) {
  std::vector<TMisfit> misfits;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window)) continue;
    for (const QString& text : TextsOf(widget)) {
      if (auto misfit = Check(widget, text)) misfits.push_back(*misfit);
    }
  }
  return misfits;
}

// --- the controls' places --------------------------------------------------

// Whether `widget` is the content a scroll area moves under its viewport.
inline bool IsScrolledContent(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  if (parent == nullptr) return false;
  const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
  return area != nullptr && area->viewport() == parent;
}

inline std::string Describe(const QRect& r) {
  std::ostringstream os;
  os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
  return os.str();
}

// A grid that scrolls by design, in these directions.
struct TScrolling {
  QString grid;  // its object name
  Qt::Orientations directions = Qt::Horizontal | Qt::Vertical;
};

// What is wrong with the places of a window's controls, one line each:
//  - a visible control that reaches past its parent's client area (the
//    content of a scroll area moves under the area by design; its own
//    children are judged against it);
//  - a grid of the program that hides rows or columns behind a scroll bar,
//    but in the directions `scrolling` names for it.
inline std::vector<std::string> LayoutFaults(QWidget* window, const std::vector<TScrolling>& scrolling = {}) {
  std::vector<std::string> faults;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->isWindow() || !widget->isVisibleTo(window)) continue;
    const QRect place = widget->geometry();
    const QWidget* parent = widget->parentWidget();
    if (!place.isEmpty() && !IsScrolledContent(widget) && !parent->rect().contains(place)) {
      faults.push_back(PathOf(widget) + " " + widget->metaObject()->className() + " at " + Describe(place) +
                       " reaches past its parent " + Describe(parent->rect()));
    }
    auto* grid = qobject_cast<QAbstractScrollArea*>(widget);
    if (grid == nullptr || !grid->inherits("controls::TStringGrid")) continue;
    Qt::Orientations allowed;
    for (const TScrolling& s : scrolling) {
      if (s.grid == grid->objectName()) allowed = s.directions;
    }
    for (const QScrollBar* bar : {grid->horizontalScrollBar(), grid->verticalScrollBar()}) {
      if (allowed.testFlag(bar->orientation())) continue;
      if (bar->maximum() > bar->minimum() || bar->isVisibleTo(window)) {
        faults.push_back(PathOf(widget) + " at " + Describe(place) + " hides " +
                         (bar->orientation() == Qt::Horizontal ? "columns" : "rows") + " behind a scroll bar");
      }
    }
  }
  return faults;
}

}  // namespace text_fit
