/*
 * Provides the common frame for configuration dialogs: a dark background panel with OK and Cancel
 * buttons, helpers that place labels, edits, buttons and segment displays on it, and the
 * read/convert/write cycle for one module record. ReadRecord runs at creation, remembers the
 * slot's serial number and enables OK. The OK handler then converts the controls with ConvertEdit
 * or ConvertTablePairs and writes with WriteRecord, which compares the serial again; ReportWrite
 * shows the outcome. Live channels are activated on a copy of the primary identity and refreshed
 * by a timer through PollLiveChannels; the destructor stops that timer and releases them. The
 * two-row table keeps the texts of hidden columns in two arrays, so shrinking and regrowing the
 * table loses nothing.
 */
#include "dialogs/base_config_form.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cstring>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "app/services/window_parts.h"
#include "controls/lmd_label.h"
#include "controls/ov_liquid_indicator.h"
#include "controls/string_grid.h"
#include "controls/xi_panel.h"
#include "device/discovery/device_id.h"
#include "device/drivers/kor5.h"
#include "device/live/channel_manager.h"
#include "map/network.h"
#include "platform/number_text.h"

namespace dialogs {

// The window flags give a fixed-size dialog whose title bar has only a close button. Every control
// is created as a child of the background panel, so Qt deletes it with the dialog.
TFormBaseConfig::TFormBaseConfig(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      owner_(owner),
      network_(network),
      channels_(channels) {
  setModal(true);
  background_ = new controls::TXiPanel(this);
  background_->setObjectName(QStringLiteral("PanelBackground"));
  background_->SetColorFace(platform::TColor::FromValue(0));    // black
  background_->SetColorGrad(platform::TColor::FromValue(255));  // red
  background_->SetColorLight(platform::TColor::FromValue(0));
  background_->SetColorDark(platform::TColor::FromValue(0));
  // White window text is needed because the panel's face is set to black above.
  QPalette text = background_->palette();
  text.setColor(QPalette::WindowText, Qt::white);
  background_->setPalette(text);

  button_ok_ = new QPushButton(background_);
  button_ok_->setObjectName(QStringLiteral("ButtonOK"));
  // ReadRecord enables OK only after a successful read, so a dialog whose read failed can only be
  // cancelled.
  button_ok_->setEnabled(false);
  // Without auto-default, pressing Enter in an edit does not click OK through QDialog's
  // default-button handling.
  button_ok_->setAutoDefault(false);
  // on_ok_ is read when the click happens, so SetOKHandler may be called at any time after
  // construction. While it is empty, a click does nothing.
  connect(button_ok_, &QPushButton::clicked, this, [this] {
    if (on_ok_) app::RunGuarded(on_ok_);
  });
  button_cancel_ = new QPushButton(background_);
  button_cancel_->setObjectName(QStringLiteral("ButtonCancel"));
  button_cancel_->setAutoDefault(false);
  // reject() is also what Esc and the frame's close button trigger, so every way of cancelling
  // ends the same way.
  connect(button_cancel_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonCancelClick(); }); });
}

TFormBaseConfig::~TFormBaseConfig() {
  // The timer is stopped first, so no poll can run while the channels are being released.
  if (live_timer_ != nullptr) live_timer_->stop();
  // Release uses the same identity copy the channels were activated on. When no copy was ever
  // made, nothing is released.
  if (channels_ != nullptr && live_identity_ != nullptr) {
    for (const TLiveChannel& channel : live_) channels_->ReleaseChannel(*live_identity_, channel.id);
  }
}

void TFormBaseConfig::ButtonCancelClick() { reject(); }

// --- the form -----------------------------------------------------------------

void TFormBaseConfig::SetClientSize(int width, int height) {
  // The fixed size keeps the user from resizing the dialog, so the hand-placed geometry stays
  // valid.
  setFixedSize(width, height);
  background_->setGeometry(0, 0, width, height);
  // A dialog that belongs to the application is centred on the main window.
  QWidget* anchor = owner_;
  // Without an owner, the first visible QMainWindow among the top-level widgets becomes the
  // anchor.
  if (anchor == nullptr) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMainWindow*>(window) != nullptr && window->isVisible()) {
        anchor = window;
        break;
      }
    }
  }
  // For example, an anchor centred at (500,400) and a 300x200 client place the dialog at
  // (350,300). Without any anchor, the dialog keeps Qt's default position.
  if (anchor != nullptr) move(anchor->frameGeometry().center() - QPoint(width / 2, height / 2));
}

void TFormBaseConfig::SetTitle(const QString& english) { setWindowTitle(app::Translated(english)); }

void TFormBaseConfig::PlaceButtons(const QRect& ok, const QRect& cancel) {
  button_ok_->setText(app::Translated(QStringLiteral("OK")));
  button_ok_->setGeometry(ok);
  button_cancel_->setText(app::Translated(QStringLiteral("Cancel")));
  button_cancel_->setGeometry(cancel);
}

void TFormBaseConfig::SetOKHandler(std::function<void()> handler) { on_ok_ = std::move(handler); }

controls::TLMDLabel* TFormBaseConfig::AddLabel(const char* name, const QString& english, const QRect& geometry,
                                               bool translate) {
  auto* label = new controls::TLMDLabel(background_);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  // Passing translate as false lets a caller show a text, such as a number or unit, exactly as
  // given.
  label->SetCaption(translate ? app::Translated(english) : english);
  QPalette white = label->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(white);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

QPushButton* TFormBaseConfig::AddButton(const char* name, const QString& english, const QRect& geometry,
                                        std::function<void()> on_click, bool translate) {
  auto* button = new QPushButton(translate ? app::Translated(english) : english, background_);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  // The handler is moved into the lambda, so each button owns its own copy. An empty handler makes
  // the click do nothing, and RunGuarded keeps exceptions out of Qt's event loop.
  connect(button, &QPushButton::clicked, this, [handler = std::move(on_click)] {
    if (handler) app::RunGuarded(handler);
  });
  return button;
}

QLineEdit* TFormBaseConfig::AddFloatEdit(const char* name, const QRect& geometry, const QString& initial) {
  auto* edit = new QLineEdit(initial, background_);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  // The mask lets through what can make a number while it is typed; the
  // text is checked as a whole when OK converts it.
  const QString separator = QRegularExpression::escape(QString(QChar::fromLatin1(platform::DecimalSeparator())));
  // The validator is parented to the edit, so it is deleted with it.
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[+-]?[0-9]*(%1[0-9]*)?").arg(separator)), edit));
  return edit;
}

controls::TOvLiquidIndicator* TFormBaseConfig::AddSegmentDisplay(const char* name, const QRect& geometry,
                                                                 int cells) {
  auto* display = new controls::TOvLiquidIndicator(background_);
  display->setObjectName(QString::fromLatin1(name));
  display->setGeometry(geometry);
  display->SETSignNumber(cells);
  display->SetDisplayKind(controls::TOvLiquidIndicator::dkString);
  return display;
}

// --- the edited module --------------------------------------------------------

map::TKorNetworkDevice* TFormBaseConfig::EditedSlot() const {
  // The slot is looked up afresh by edited_kind_ on every call, so WriteRecord sees any module
  // that took the slot after the read.
  return network_ != nullptr ? network_->Devices.Find(edited_kind_) : nullptr;
}

device::TKor5* TFormBaseConfig::LookUpDriver() const {
  map::TKorNetworkDevice* slot = EditedSlot();
  return slot != nullptr ? slot->GetDriver() : nullptr;
}

bool TFormBaseConfig::ReadRecord(std::uint8_t* buffer, std::size_t size, TReadOperation read) {
  // The buffer is zeroed first, so a failed read leaves zeros rather than earlier bytes.
  std::memset(buffer, 0, size);
  // Clearing the flag before the attempt means a failed read also blocks any later WriteRecord.
  record_read_ = false;
  device::TKor5* driver = LookUpDriver();
  if (driver == nullptr) return false;
  // Any nonzero return counts as a failed read, and OK keeps its current state.
  if ((driver->*read)(buffer) != 0) return false;
  // The slot is non-null here because the driver was found through it. The serial is kept for
  // WriteRecord's comparison.
  read_serial_ = EditedSlot()->SerialNumber;
  record_read_ = true;
  button_ok_->setEnabled(true);
  return true;
}

TFormBaseConfig::TWriteResult TFormBaseConfig::WriteRecord(const std::uint8_t* buffer, TWriteOperation write,
                                                           std::int32_t* code) {
  device::TKor5* driver = LookUpDriver();
  if (driver == nullptr) return TWriteResult::kNoDriver;
  // Never hand one module's record to another that took the slot meanwhile.
  if (!record_read_ || EditedSlot()->SerialNumber != read_serial_) return TWriteResult::kOtherModule;
  const std::int32_t result = (driver->*write)(buffer);
  // code is set only when the write was actually attempted.
  if (code != nullptr) *code = result;
  // Any nonzero result from the driver, of either sign, becomes kFailed.
  return result == 0 ? TWriteResult::kWritten : TWriteResult::kFailed;
}

void TFormBaseConfig::ReportWrite(TWriteResult result, const QString& error_text, platform::TMsgDlgType error_type,
                                  bool translate) {
  switch (result) {
    case TWriteResult::kWritten:
      return;
    case TWriteResult::kNoDriver:
    case TWriteResult::kOtherModule:
      // Both cases show the same untranslated warning.
      ShowMessage(QString::fromLatin1(kNoDriverText), platform::TMsgDlgType::mtWarning);
      return;
    case TWriteResult::kFailed:
      ShowMessage(translate ? app::Translated(error_text) : error_text, error_type);
      return;
  }
}

void TFormBaseConfig::ShowMessage(const QString& text, platform::TMsgDlgType type) {
  // The dialog is passed as the message box's parent, with OK as the only button.
  platform::Dialogs().MessageDlg(text, type, platform::mbOK, {}, this);
}

// --- values -------------------------------------------------------------------

QString TFormBaseConfig::FieldText(std::int64_t stored, const TFieldFormat& format) {
  return QString::fromStdString(StoredToText(stored, format));
}

bool TFormBaseConfig::ConvertText(const QString& text, const TFieldFormat& format, const QString& label,
                                  std::int64_t& stored, QWidget* focus) {
  // Parsing follows TextToStored's rules, with the platform's decimal separator. On success,
  // stored is set and nothing is shown.
  const TTextConversion result = TextToStored(text.toStdString(), format, stored);
  if (result == TTextConversion::kOk) return true;
  ShowMessage(QString::fromStdString(RefusalText(result, label.toStdString(), format)),
              platform::TMsgDlgType::mtWarning);
  // Moving the focus lets the user correct the refused value right away.
  if (focus != nullptr) focus->setFocus();
  return false;
}

bool TFormBaseConfig::ConvertEdit(QLineEdit* edit, const TFieldFormat& format, const QString& label,
                                  std::int64_t& stored) {
  return ConvertText(edit->text(), format, label, stored, edit);
}

// --- live values --------------------------------------------------------------

const device::TDeviceID* TFormBaseConfig::PrimaryIdentity() const {
  // Live values always come from the network's device ID 1.
  return network_ != nullptr ? network_->GetDeviceID(1) : nullptr;
}

void TFormBaseConfig::AddLiveChannel(std::int32_t channel_id, controls::TOvLiquidIndicator* display, int decimals,
                                     const QByteArray& placeholder) {
  TLiveChannel channel;
  channel.id = channel_id;
  channel.display = display;
  channel.decimals = decimals;
  channel.placeholder = placeholder;
  // The channel is kept even without a manager or identity, so polling still shows its
  // placeholder.
  live_.push_back(channel);
  const device::TDeviceID* identity = PrimaryIdentity();
  if (channels_ == nullptr || identity == nullptr) return;
  // The identity is copied once, at the first activation. Every later channel and the destructor's
  // release use that same copy, even if the network's device ID changes later.
  if (live_identity_ == nullptr) live_identity_ = device::TDeviceID::CreateCopy(*identity);
  channels_->ActivateChannel(*live_identity_, channel_id);
}

void TFormBaseConfig::StartLivePolling(std::function<void(bool online)> after) {
  // A later call replaces the callback. The timer itself is created only once.
  after_poll_ = std::move(after);
  if (live_timer_ == nullptr) {
    live_timer_ = new app::TTimer(this, QStringLiteral("TimerLive"), kPollIntervalMs, false);
    live_timer_->SetOnTimer([this] {
      const bool online = PollLiveChannels();
      // after_poll_ is read on each tick, so the callback set by the latest StartLivePolling call
      // is the one that runs.
      if (after_poll_) after_poll_(online);
    });
  }
  live_timer_->SetEnabled(true);
}

bool TFormBaseConfig::PollLiveChannels() {
  const device::TDeviceID* identity = PrimaryIdentity();
  // Online requires a manager, an identity and the manager's online report. The poll reads through
  // the current primary identity, not the stored copy.
  const bool online = channels_ != nullptr && identity != nullptr && channels_->IsDeviceOnline(*identity);
  for (TLiveChannel& channel : live_) {
    if (online) {
      channel.value = channels_->GetChannelValue(*identity, channel.id);
      if (channel.display) {
        // For example, a value of 7 with 2 decimals shows "7.00". The QPointer check skips a
        // display that has already been deleted.
        channel.display->SetDisplayString(QByteArray::fromStdString(ValueToText(channel.value, channel.decimals)));
      }
    } else {
      // Zeroing makes LiveValue report 0 while the module is offline.
      channel.value = 0;
      if (channel.display) channel.display->SetDisplayString(channel.placeholder);
    }
  }
  return online;
}

double TFormBaseConfig::LiveValue(std::int32_t channel_id) const {
  for (const TLiveChannel& channel : live_) {
    // When an id was added twice, the first entry wins. An unknown id gives 0.
    if (channel.id == channel_id) return channel.value;
  }
  return 0;
}

// --- the two-row table --------------------------------------------------------

void TFormBaseConfig::CreateTwoRowTable(const QRect& combo, const QRect& grid, const QString& row0_header,
                                        const QString& row1_header) {
  combo_table_size_ = new QComboBox(background_);
  combo_table_size_->setObjectName(QStringLiteral("ComboBoxTableSize"));
  combo_table_size_->setGeometry(combo);
  // The items run from "2" to "10" at indexes 0 to 8, so an item's index is its size minus 2.
  for (int size = 2; size <= kTablePairs; ++size) combo_table_size_->addItem(QString::number(size));
  // With no item selected, currentText is empty and ChosenTableSize returns 0 until the user or
  // SetTableSize picks a size.
  combo_table_size_->setCurrentIndex(-1);
  // currentTextChanged also fires for changes made in code, which SetTableSize relies on.
  connect(combo_table_size_, &QComboBox::currentTextChanged, this,
          [this] { app::RunGuarded([this] { ComboBoxTableSizeChange(); }); });

  string_grid_ = new controls::TStringGrid(background_);
  string_grid_->setObjectName(QStringLiteral("StringGrid"));
  string_grid_->setGeometry(grid);
  string_grid_->SetRowCount(2);
  // Column 0 holds the row headers, and columns 1 to 10 hold pairs 0 to 9.
  string_grid_->SetColCount(kTablePairs + 1);
  string_grid_->SetFixedRows(0);
  string_grid_->SetFixedCols(1);
  string_grid_->SetOptions(controls::goFixedVertLine | controls::goFixedHorzLine | controls::goVertLine |
                           controls::goHorzLine | controls::goEditing);
  // The first argument is the column and the second the row, so both headers go into column 0.
  string_grid_->SetCells(0, 0, row0_header);
  string_grid_->SetCells(0, 1, row1_header);
  // The grid starts with all ten pair columns, which matches table_size_.
  table_size_ = kTablePairs;
}

void TFormBaseConfig::ShowTableColumns() {
  if (string_grid_ == nullptr) return;
  // The number of pair columns shown before the change.
  const int shown = string_grid_->ColCount() - 1;
  // Keep what the columns about to go hold; give the columns that come back
  // what they held.
  for (int i = table_size_; i < shown; ++i) {
    table_inputs_[static_cast<std::size_t>(i)] = string_grid_->Cells(i + 1, 0);
    table_outputs_[static_cast<std::size_t>(i)] = string_grid_->Cells(i + 1, 1);
  }
  string_grid_->SetColCount(table_size_ + 1);
  for (int i = shown; i < table_size_; ++i) {
    string_grid_->SetCells(i + 1, 0, table_inputs_[static_cast<std::size_t>(i)]);
    string_grid_->SetCells(i + 1, 1, table_outputs_[static_cast<std::size_t>(i)]);
  }
}

bool TFormBaseConfig::SetTableSize(int size) {
  if (size < 2 || size > kTablePairs) return false;
  if (combo_table_size_ != nullptr && combo_table_size_->currentIndex() != size - 2) {
    // The change handler already updates table_size_ and the columns, so the check below then
    // finds nothing to do. Without a combo box, the check below does the work.
    combo_table_size_->setCurrentIndex(size - 2);  // runs the change handler
  }
  if (table_size_ != size) {
    table_size_ = size;
    ShowTableColumns();
  }
  return true;
}

void TFormBaseConfig::SetTablePair(int i, const QString& input, const QString& output) {
  // An index outside 0 to 9 is ignored.
  if (i < 0 || i >= kTablePairs) return;
  table_inputs_[static_cast<std::size_t>(i)] = input;
  table_outputs_[static_cast<std::size_t>(i)] = output;
  // The arrays are always updated. A hidden column gets its text from them when ShowTableColumns
  // brings it back.
  if (string_grid_ != nullptr && i < table_size_) {
    string_grid_->SetCells(i + 1, 0, input);
    string_grid_->SetCells(i + 1, 1, output);
  }
}

QString TFormBaseConfig::TableInput(int i) const {
  if (i < 0 || i >= kTablePairs) return {};
  // For a visible column the grid cell wins, since the user may have edited it. A hidden column
  // answers from the array.
  if (string_grid_ != nullptr && i < table_size_) return string_grid_->Cells(i + 1, 0);
  return table_inputs_[static_cast<std::size_t>(i)];
}

QString TFormBaseConfig::TableOutput(int i) const {
  if (i < 0 || i >= kTablePairs) return {};
  if (string_grid_ != nullptr && i < table_size_) return string_grid_->Cells(i + 1, 1);
  return table_outputs_[static_cast<std::size_t>(i)];
}

bool TFormBaseConfig::ConvertTablePairs(const TFieldFormat& input_format, const QString& input_label,
                                        const TFieldFormat& output_format, const QString& output_label,
                                        TTablePairs& inputs, TTablePairs& outputs) {
  // All ten pairs are converted, hidden columns included.
  for (int i = 0; i < kTablePairs; ++i) {
    const auto n = static_cast<std::size_t>(i);
    // For example, i = 2 gives the label "Volts 3" for a row header of "Volts".
    const QString point = QStringLiteral(" %1").arg(i + 1);
    // Conversion stops at the first refusal, so at most one warning appears. Pairs converted
    // before it have already been stored.
    if (!ConvertText(TableInput(i), input_format, input_label + point, inputs[n], StringGrid())) return false;
    if (!ConvertText(TableOutput(i), output_format, output_label + point, outputs[n], StringGrid())) return false;
  }
  return true;
}

int TFormBaseConfig::ChosenTableSize() const {
  if (combo_table_size_ == nullptr) return 0;
  bool ok = false;
  // Empty text fails toInt, so an unselected combo box gives 0.
  const int size = combo_table_size_->currentText().toInt(&ok);
  return ok && size >= 2 && size <= kTablePairs ? size : 0;
}

void TFormBaseConfig::ComboBoxTableSizeChange() {
  const QString text = combo_table_size_->currentText();
  // Empty text comes from an index of -1 and changes nothing.
  if (text.isEmpty()) return;
  bool ok = false;
  const int size = text.toInt(&ok);
  if (!ok || size < 2 || size > kTablePairs) return;
  if (table_size_ != size) {
    table_size_ = size;
    ShowTableColumns();
  }
}

}  // namespace dialogs
