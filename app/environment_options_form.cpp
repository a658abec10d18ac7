/*
 * Edits the program settings held in TSWSettings through check boxes and combo boxes on a gradient
 * panel. FormShow copies the settings into the controls when the program shows the dialog. The
 * Defaults button resets only the controls, and only ButtonOKClick writes the controls back before
 * accepting; Cancel writes nothing. Combo items carry their setting value as item data, which
 * SelectByValue and SelectedValue map to and from a selection; when nothing is selected, the
 * placeholder text shows. The check boxes and group boxes paint their own captions in white with a
 * black shadow.
 */
#include "app/environment_options_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "controls/lmd_panel_fill.h"
#include "platform/color.h"
#include "platform/qt/ui_fonts.h"

namespace app {
namespace {

// Translates through the program translator, or returns the text unchanged when there is none.
QString Tr(const QString& text) {
  TTranslate* translator = ProgramTranslator();
  return translator != nullptr ? translator->TranslateText(text) : text;
}

QString Tr(const char* text) { return Tr(QString::fromLatin1(text)); }

// Values written when a combo box has nothing selected; 1033 is the value of the English entry in
// the language list.
constexpr int kDurationNone = 0;
constexpr int kRowHeightNone = 0;
constexpr int kLanguageNone = 1033;

// White captions. Only the caption role is set: the style draws a check
// box's tick in the text colour on the base colour, and a white text role
// here, passed on to every check box in a group, left the ticks a faint
// grey that looked disabled.
void MakeWhite(QWidget* widget) {
  QPalette white = widget->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  widget->setPalette(white);
}

void DrawShadowText(QPainter& painter, const QRect& rect, int flags, const QString& text) {
  // The black copy is drawn first, one pixel right and down, and the white caption goes over it.
  painter.setPen(Qt::black);
  painter.drawText(rect.translated(1, 1), flags, text);
  painter.setPen(Qt::white);
  painter.drawText(rect, flags, text);
}

}  // namespace

void TShadowCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // The caption is removed so the style draws only the box; the shadowed caption is drawn
  // afterwards.
  option.text.clear();
  // The box and its tick in the program's own colours, as every other
  // check box draws them, whatever colours the caption's window sets.
  const QPalette standard = QApplication::palette(this);
  // Three roles in three colour groups, nine colours in all, come from the application palette.
  for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::WindowText}) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      option.palette.setColor(group, role, standard.color(group, role));
    }
  }
  painter.drawControl(QStyle::CE_CheckBox, option);
  option.text = caption;
  // The caption is put back before the contents rectangle is requested, so the rectangle is sized
  // for it.
  const QRect rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
  DrawShadowText(painter, rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, caption);
}

void TShadowGroupBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();
  painter.drawComplexControl(QStyle::CC_GroupBox, option);
  option.text = caption;
  const QRect rect = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
  // The label rectangle is widened by two pixels so the shadow, drawn one pixel to the right, is
  // not cut off at the end.
  DrawShadowText(painter, rect.adjusted(0, 0, 2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, caption);
}

TFormEnvironmentOptions::TFormEnvironmentOptions(QWidget* owner, TSWSettings* settings)
    : QDialog(owner), settings_(settings) {
  setObjectName(QStringLiteral("FormEnvironmentOptions"));
  setWindowTitle(Tr("Environment Options"));
  setFixedSize(498, 362);
  QFont form_font = platform::UiFont(QStringLiteral("Microsoft Sans Serif"), 8);
  form_font.setBold(true);
  setFont(form_font);

  auto* panel = new controls::TLMDPanelFill(this);
  panel->setObjectName(QStringLiteral("LMDPanelFill1"));
  panel->setGeometry(0, 0, 498, 362);
  // The panel is filled with a 200-step gradient from black to red.
  panel->FillObject()->SetStyle(controls::TLMDFillObject::sfGradient);
  panel->FillObject()->SetColor(platform::clBlack);
  panel->FillObject()->SetEndColor(platform::clRed);
  panel->FillObject()->SetColors(200);

  // group makes a shadow group box with a white caption on the panel; label makes a white label
  // sized to its caption.
  const auto group = [&](const char* name, QRect geometry, const char* caption) {
    auto* box = new TShadowGroupBox(Tr(caption), panel);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    MakeWhite(box);
    return box;
  };
  const auto label = [&](QWidget* parent, const char* name, int left, int top, const char* caption) {
    auto* l = new QLabel(Tr(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();
    MakeWhite(l);
    return l;
  };

  QGroupBox* map = group("GroupBoxMap", QRect(8, 8, 481, 113), "Map Preferences");
  check_get_map_ = AddCheckBox(map, "CheckBoxGetMap", 11, 24, Tr("Retrieve device map upon connection."));
  check_show_ignition_ =
      AddCheckBox(map, "CheckBoxShowIgnition", 11, 40,
                  Tr(QStringLiteral("Show ignition tables even if ") + QStringLiteral("Korvane") +
                     QStringLiteral(" is not ignition capable.")));
  check_show_auto_tune_ =
      AddCheckBox(map, "CheckBoxShowAutoTune", 11, 56,
                  Tr(QStringLiteral("Show auto tune tables even if ") + QStringLiteral("Korvane") +
                     QStringLiteral(" is not auto tune enabled.")));
  check_connect_backup_ =
      AddCheckBox(map, "CheckBoxConnectMapBackup", 11, 72, Tr("Create backup map file upon device connection."));
  check_send_backup_ =
      AddCheckBox(map, "CheckBoxSendMapBackup", 11, 88, Tr("Create backup map file upon sending map to device."));

  QGroupBox* trace = group("GroupBoxCellTrace", QRect(8, 128, 481, 81), "Table Cell Tracer");
  check_cell_trace_ = AddCheckBox(trace, "CheckBoxCellTrace", 11, 22, Tr("Enabled."));
  // clicked is emitted only for user clicks, not for setChecked, so FormShow and
  // ButtonDefaultClick call CheckBoxCellTraceClick themselves.
  connect(check_cell_trace_, &QCheckBox::clicked, this, [this] { CheckBoxCellTraceClick(); });
  combo_duration_ = AddComboBox(trace, "ComboBoxCellTraceDuration", 11, 44);
  const struct {
    const char* text;
    int value;
  } durations[] = {{"Single Cell", 0},  {"0.25 sec", 250},  {"0.50 sec", 500},   {"0.75 sec", 750},
                   {"1.0 sec", 1000},   {"1.5 sec", 1500},  {"2 sec", 2000},     {"4 sec", 4000},
                   {"6 sec", 6000},     {"8 sec", 8000},    {"10 sec", 10000},   {"15 sec", 15000},
                   {"20 sec", 20000}};
  // Each duration's item data is in milliseconds; "Single Cell" stores 0.
  for (const auto& d : durations) combo_duration_->addItem(Tr(d.text), d.value);
  label(trace, "LMDLabel1", 119, 49, "Duration (sec)");

  QGroupBox* software = group("GroupBoxSoftware", QRect(8, 216, 481, 105), "Software Preferences");
  check_manual_gauges_ = AddCheckBox(software, "CheckBoxManualGauges", 11, 22, Tr("Manually select gauge channels."));
  combo_font_size_ = AddComboBox(software, "ComboBoxFontSize", 11, 44);
  // The row height entries store 0, 1 and 2 as their values.
  combo_font_size_->addItem(Tr("Small"), 0);
  combo_font_size_->addItem(Tr("Medium"), 1);
  combo_font_size_->addItem(Tr("Large"), 2);
  label(software, "LMDLabel2", 120, 49, "Table row height");
  combo_lang_ = AddComboBox(software, "ComboBoxLang", 11, 68);
  const struct {
    const char* text;
    int value;
  } languages[] = {{"English", 1033}, {"Spanish", 1034}, {"German", 1031},
                   {"Dutch", 1043},   {"Italian", 1040}, {"French", 1036}};
  // Each language entry stores its numeric identifier, which is the value SetLanguageId receives.
  for (const auto& l : languages) combo_lang_->addItem(Tr(l.text), l.value);
  label(software, "LMDLabel3", 120, 73, "Language");

  // The placeholder: untranslated for the duration, translated for the others.
  select_translated_ = Tr("Select...");
  combo_duration_->setPlaceholderText(QStringLiteral("Select..."));
  combo_font_size_->setPlaceholderText(select_translated_);
  combo_lang_->setPlaceholderText(select_translated_);

  // Each button calls its member function through the pointer passed in.
  const auto button = [&](const char* name, int left, const char* caption, void (TFormEnvironmentOptions::*click)()) {
    auto* b = new QPushButton(Tr(caption), panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 328, 83, 25);
    connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
    return b;
  };
  button("ButtonDefault", 11, "Defaults", &TFormEnvironmentOptions::ButtonDefaultClick);
  // As the default button, OK is triggered by Enter.
  button("ButtonOK", 312, "OK", &TFormEnvironmentOptions::ButtonOKClick)->setDefault(true);
  button("ButtonCancel", 400, "Cancel", &TFormEnvironmentOptions::ButtonCancelClick);
}

TFormEnvironmentOptions::~TFormEnvironmentOptions() = default;

QCheckBox* TFormEnvironmentOptions::AddCheckBox(QWidget* parent, const char* name, int left, int top,
                                                const QString& text) {
  auto* box = new TShadowCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->move(left, top);
  box->adjustSize();
  MakeWhite(box);
  return box;
}

QComboBox* TFormEnvironmentOptions::AddComboBox(QWidget* parent, const char* name, int left, int top) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(false);
  // The combo keeps its natural height and a fixed width of 100.
  box->setGeometry(left, top, 100, box->sizeHint().height());
  return box;
}

void TFormEnvironmentOptions::SelectByValue(QComboBox& box, int value) {
  // Clearing first means a value with no matching item shows the placeholder, not the previous
  // choice. For example, a stored row height of 5 leaves the font size box empty.
  box.setCurrentIndex(-1);
  const int index = box.findData(value);
  if (index >= 0) box.setCurrentIndex(index);
}

int TFormEnvironmentOptions::SelectedValue(const QComboBox& box, int fallback) {
  // With nothing selected the fallback is returned; otherwise the item data is returned as an int.
  return box.currentIndex() >= 0 ? box.currentData().toInt() : fallback;
}

void TFormEnvironmentOptions::showEvent(QShowEvent* event) {
  // Spontaneous shows, sent by the window system itself, skip reloading so unsaved edits remain. A
  // show by the program reloads the controls before the base handler runs.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TFormEnvironmentOptions::FormShow() {
  check_get_map_->setChecked(settings_->GetLoadMap());
  check_show_ignition_->setChecked(settings_->GetShowIgnition());
  check_show_auto_tune_->setChecked(settings_->GetShowAutoTune());
  check_manual_gauges_->setChecked(settings_->GetManualGauges());
  check_cell_trace_->setChecked(settings_->GetCellTrace());
  check_connect_backup_->setChecked(settings_->GetConnectMapBackup());
  check_send_backup_->setChecked(settings_->GetSendMapBackup());
  // Brings the duration box in line with the trace check box just set, loading the stored duration
  // when tracing is on.
  CheckBoxCellTraceClick();
  SelectByValue(*combo_font_size_, settings_->GetTableRowHeight());
  SelectByValue(*combo_lang_, settings_->GetLanguageId());
}

void TFormEnvironmentOptions::CheckBoxCellTraceClick() {
  if (check_cell_trace_->isChecked()) {
    // Turning tracing on reloads the stored duration, dropping any choice not yet saved, and
    // brings back the untranslated placeholder.
    combo_duration_->setPlaceholderText(QStringLiteral("Select..."));
    SelectByValue(*combo_duration_, settings_->GetCellTraceDuration());
    combo_duration_->setEnabled(true);
  } else {
    // With tracing off the box shows no value, is disabled and displays the translated "Disabled".
    combo_duration_->setCurrentIndex(-1);
    combo_duration_->setEnabled(false);
    combo_duration_->setPlaceholderText(Tr("Disabled"));
  }
}

// Defaults change only the controls and leave the language box as it is; the settings change only
// if OK follows.
void TFormEnvironmentOptions::ButtonDefaultClick() {
  check_get_map_->setChecked(true);
  check_show_ignition_->setChecked(false);
  check_show_auto_tune_->setChecked(false);
  check_connect_backup_->setChecked(true);
  check_send_backup_->setChecked(false);
  check_manual_gauges_->setChecked(false);
  check_cell_trace_->setChecked(false);
  CheckBoxCellTraceClick();
  // Row height Medium, stored as 1.
  SelectByValue(*combo_font_size_, 1);
}

void TFormEnvironmentOptions::ButtonOKClick() {
  settings_->SetLoadMap(check_get_map_->isChecked());
  settings_->SetShowIgnition(check_show_ignition_->isChecked());
  settings_->SetShowAutoTune(check_show_auto_tune_->isChecked());
  settings_->SetManualGauges(check_manual_gauges_->isChecked());
  settings_->SetCellTrace(check_cell_trace_->isChecked());
  settings_->SetConnectMapBackup(check_connect_backup_->isChecked());
  settings_->SetSendMapBackup(check_send_backup_->isChecked());
  // The duration is written only while tracing is checked, so turning tracing off keeps the stored
  // duration. If tracing is checked with nothing selected, 0 is written.
  if (check_cell_trace_->isChecked()) {
    settings_->SetCellTraceDuration(SelectedValue(*combo_duration_, kDurationNone));
  }
  // With nothing selected, row height 0 and language 1033 are written.
  settings_->SetTableRowHeight(static_cast<std::int8_t>(SelectedValue(*combo_font_size_, kRowHeightNone)));
  settings_->SetLanguageId(static_cast<std::uint16_t>(SelectedValue(*combo_lang_, kLanguageNone)));
  // done_ is set once all settings have been written; Cancel sets it false.
  done_ = true;
  accept();
}

void TFormEnvironmentOptions::ButtonCancelClick() {
  done_ = false;
  // reject closes the dialog without writing any setting.
  reject();
}

}  // namespace app
