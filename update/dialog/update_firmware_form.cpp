/*
 * Builds the firmware update dialog by hand, in fixed pixel positions on a colored panel, and runs
 * one update at a time on the main thread. Showing the dialog subscribes to the device manager's
 * change events and fills the list with USB-connected modules of the five updatable kinds; hiding
 * unsubscribes and empties it. Update picks a package file and hands a copy of the selected module
 * to RunUpdate, which drives a TZVUFileLoader through a TZVULoadDisplay bound to the dialog's
 * status label, bar and log. The busy flag disables the buttons, refuses every way of closing and
 * is reported through BusyChanged.
 */
#include "update/dialog/update_firmware_form.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <exception>

#include "app/services/channel_watch.h"
#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/core/notify_event_list.h"
#include "device/discovery/device_manager.h"
#include "platform/main_thread.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/shell_service.h"
#include "update/dialog/zvu_load_display.h"

namespace update {
namespace {

using device::TDeviceID;
using device::TDeviceKind;

// A rounded frame drawn in silver, without fill.
class TShapeFrame : public QWidget {
 public:
  // The frames are created after the controls they surround and so lie above them; letting mouse
  // events through keeps the list and the buttons clickable.
  TShapeFrame(QWidget* parent, const char* name, const QRect& geometry) : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    setGeometry(geometry);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
    painter.setBrush(Qt::NoBrush);
    // The corner radius is half a quarter of the shorter side: 409 by 153 gives 153 / 4 = 38,
    // drawn as 19. The half-pixel offset keeps the 1-pixel pen inside the widget.
    const int radius = std::min(width(), height()) / 4;
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), radius / 2.0, radius / 2.0);
  }
};

controls::TLMDLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, bool centred, bool small) {
  auto* label = new controls::TLMDLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  if (centred) label->SetAlignment(controls::TLMDLabel::agTopCenter);
  QPalette white = label->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(white);
  QFont bold = label->font();
  bold.setBold(true);
  // Small labels lose a point only when the size is above 2 points; a font sized in pixels reports
  // -1 and is left alone.
  if (small && bold.pointSizeF() > 2) bold.setPointSizeF(bold.pointSizeF() - 1);
  label->setFont(bold);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& geometry) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  // Not auto-default, so a focused button does not become the dialog's default and Enter does not
  // press it.
  button->setAutoDefault(false);
  return button;
}

QString T(const char* english) { return app::Translated(QString::fromLatin1(english)); }

constexpr std::uint32_t kFirstGroupMinimum = 0x10803;
constexpr std::uint32_t kSecondGroupMinimum = 0x10612;

}  // namespace

TFormUpdateFirmware::TFormUpdateFirmware(QWidget* owner, app::TChannelWatch* watch, device::TDevManager* manager)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      manager_(manager),
      watch_(watch) {
  setObjectName(QStringLiteral("FormUpdateFirmware"));
  setModal(true);
  panel_ = new controls::TXiPanel(this);
  panel_->setObjectName(QStringLiteral("XiPanel1"));
  panel_->SetColorFace(platform::TColor::FromValue(0));    // black
  panel_->SetColorGrad(platform::TColor::FromValue(255));  // red

  label_info_ = MakeLabel(panel_, "LabelInfo", QRect(24, 16, 227, 16), false, false);
  list_ = new QListWidget(panel_);
  list_->setObjectName(QStringLiteral("ListBoxDevices"));
  list_->setGeometry(24, 32, 273, 113);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // ListBoxDevicesClick is the only place that enables Update; the constructor and SetBusy only
  // disable it.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { app::RunGuarded([this] { ListBoxDevicesClick(); }); });
  button_update_ = MakeButton(panel_, "ButtonUpdate", QRect(312, 39, 89, 30));
  connect(button_update_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonUpdateClick(); }); });
  button_details_ = MakeButton(panel_, "ButtonDetails", QRect(312, 103, 89, 30));
  connect(button_details_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonDetailsClick(); }); });
  new TShapeFrame(panel_, "ShapeTable", QRect(8, 8, 409, 153));
  new TShapeFrame(panel_, "Shape1", QRect(8, 168, 409, 65));
  label_task_ = MakeLabel(panel_, "LabelTask", QRect(24, 176, 377, 15), true, false);
  progress_ = new QProgressBar(panel_);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setGeometry(24, 192, 377, 20);
  progress_->setRange(0, 100);
  progress_->setTextVisible(true);
  label_warning_ = MakeLabel(panel_, "LabelWarning", QRect(16, 214, 393, 15), true, true);
  shape_details_ = new TShapeFrame(panel_, "ShapeDetails", QRect(8, 240, 409, kDetailsHeight));
  log_ = new QPlainTextEdit(panel_);
  log_->setObjectName(QStringLiteral("RichEdit"));
  log_->setGeometry(24, 248, 377, 113);
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Placed for the expanded height; SetShowDetails moves it up by the details height when
  // collapsed.
  button_close_ = MakeButton(panel_, "ButtonClose", QRect(328, 375, 89, 30));
  connect(button_close_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonCloseClick(); }); });

  setWindowTitle(T("Update Device Firmware"));
  label_info_->SetCaption(T("Connected devices available for update"));
  button_update_->setText(T("Update"));
  button_close_->setText(T("Close"));
  label_warning_->SetCaption(T("*Warning - Do not disconnect device during update"));
  button_details_->setText(T("Show Details"));

  progress_->setValue(0);
  button_update_->setEnabled(false);
  label_task_->SetCaption(QString());
  // The dialog starts collapsed: 412 - 129 = 283 pixels high, with Close at 375 - 129 = 246.
  SetShowDetails(false);
}

// Unsubscribes so the manager keeps no handler bound to a destroyed dialog; after a hide this does
// nothing, as Subscribe checks the flag.
TFormUpdateFirmware::~TFormUpdateFirmware() {
  Subscribe(false);
  ClearDeviceList();
}

void TFormUpdateFirmware::SetHardwareGroups(bool first, bool second) {
  first_group_ = first;
  second_group_ = second;
}

std::uint32_t TFormUpdateFirmware::MinimumVersion() const {
  // The first group is tested first, so with both flags set the minimum is 0x10803.
  if (first_group_) return kFirstGroupMinimum;
  if (second_group_) return kSecondGroupMinimum;
  return 0;
}

QString TFormUpdateFirmware::ModuleName(TDeviceKind kind) {
  switch (kind) {
    case TDeviceKind::kPrimaryFuel: return T("KorV Primary Module");
    case TDeviceKind::kSecondaryFuel: return T("KorV Secondary Module (SFM)");
    case TDeviceKind::kIgnition: return T("KorV Ignition Module (IM)");
    case TDeviceKind::kBootLoader: return T("Boot Module");
    case TDeviceKind::kQuen: return T("Quen");
    default: return T("Unknown Module");
  }
}

// --- the form ----------------------------------------------------------------

void TFormUpdateFirmware::SetShowDetails(bool shown) {
  show_details_ = shown;
  const int height = shown ? kClientHeight : kClientHeight - kDetailsHeight;
  log_->setVisible(shown);
  shape_details_->setVisible(shown);
  button_close_->move(button_close_->x(), shown ? 375 : 375 - kDetailsHeight);
  setFixedSize(kClientWidth, height);
  panel_->setGeometry(0, 0, kClientWidth, height);
  button_details_->setText(T(shown ? "Hide Details" : "Show Details"));
}

void TFormUpdateFirmware::ButtonDetailsClick() { SetShowDetails(!show_details_); }

void TFormUpdateFirmware::showEvent(QShowEvent* event) {
  // Centred on the owner's frame before the base show: an owner centred at (500, 400) puts the
  // collapsed 428 by 283 dialog at (286, 259).
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(event);
  app::RunGuarded([this] { FormShow(); });
}

void TFormUpdateFirmware::hideEvent(QHideEvent* event) {
  // Every hide, a close included, unsubscribes and empties the list; the next show subscribes and
  // fills it anew.
  QDialog::hideEvent(event);
  app::RunGuarded([this] { FormClose(); });
}

void TFormUpdateFirmware::FormShow() {
  Subscribe(true);
  FillDeviceList();
}

void TFormUpdateFirmware::FormClose() {
  Subscribe(false);
  ClearDeviceList();
}

void TFormUpdateFirmware::Subscribe(bool on) {
  // Without a manager nothing subscribes. The flag makes repeated calls do nothing, so a second
  // show adds no second handler, and a removal with no prior add never reaches the manager.
  if (manager_ == nullptr || on == subscribed_) return;
  const auto handler = device::TNotifyEvent::Bind<&TFormUpdateFirmware::OnDevicesChanged>(this);
  if (on) {
    manager_->AddNotifyEvent(handler);
  } else {
    manager_->RemoveNotifyEvent(handler);
  }
  subscribed_ = on;
}

bool TFormUpdateFirmware::FormCloseQuery() {
  if (!busy_) return true;
  platform::Dialogs().MessageDlg(T("Cannot close until update has completed."), platform::TMsgDlgType::mtInformation,
                                 platform::mbOK, QString(), this);
  return false;
}

void TFormUpdateFirmware::closeEvent(QCloseEvent* event) {
  bool allowed = true;
  app::RunGuarded([&] { allowed = FormCloseQuery(); });
  if (!allowed) {
    // Ignoring the event keeps the window open; the base handler would accept it.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Esc and every other way out of a dialog: refused like the window frame.
void TFormUpdateFirmware::reject() {
  bool allowed = true;
  app::RunGuarded([&] { allowed = FormCloseQuery(); });
  if (allowed) QDialog::reject();
}

void TFormUpdateFirmware::ButtonCloseClick() { close(); }

void TFormUpdateFirmware::OnDevicesChanged(void*) {
  // Any change rebuilds the whole list from the manager rather than patching rows, so rows and
  // items_ stay paired.
  app::RunGuarded([this] { FillDeviceList(); });
}

// --- the list ----------------------------------------------------------------

void TFormUpdateFirmware::ClearDeviceList() {
  // Signals are blocked so that clearing does not fire itemSelectionChanged into
  // ListBoxDevicesClick; the earlier blocking state is restored rather than forced off.
  const bool blocked = list_->blockSignals(true);
  list_->clear();
  items_.clear();
  list_->blockSignals(blocked);
}

void TFormUpdateFirmware::FillDeviceList() {
  ClearDeviceList();
  if (manager_ == nullptr) return;
  const bool blocked = list_->blockSignals(true);
  {
    // The manager's module list is read under its recursive lock, so no other holder of that mutex
    // changes it during the loop.
    device::TDeviceIDList& modules = manager_->ModuleIDs();
    platform::RecursiveLock lock(modules.Mutex());
    for (std::int32_t i = 0; i < modules.Count(); ++i) {
      const TDeviceKind kind = modules.Get(i)->Kind();
      if (kind != TDeviceKind::kPrimaryFuel && kind != TDeviceKind::kSecondaryFuel && kind != TDeviceKind::kIgnition &&
          kind != TDeviceKind::kBootLoader && kind != TDeviceKind::kQuen) {
        continue;
      }
      // Each module is looked up again in the manager and listed only when it is registered and on
      // USB. The copy kept in items_ outlives the manager's entry, and row i of the list is always
      // items_[i].
      const TDeviceID* registered = manager_->GetDeviceID(*modules.Get(i));
      if (registered == nullptr || registered->Interface() != device::TDeviceInterface::kUSB) continue;
      items_.push_back(TDeviceID::CreateCopy(*registered));
      list_->addItem(ModuleName(registered->Kind()));
    }
  }
  list_->blockSignals(blocked);
}

const TDeviceID* TFormUpdateFirmware::ItemIdentity(int row) const {
  // Also covers the -1 from SelectedRow, so no selection gives null.
  if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(row)].get();
}

int TFormUpdateFirmware::SelectedRow() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  return selected.isEmpty() ? -1 : list_->row(selected.front());
}

void TFormUpdateFirmware::ListBoxDevicesClick() {
  const int row = SelectedRow();
  // Enabled only when idle with a row selected; SetBusy(false) calls this to restore the button
  // after an update.
  button_update_->setEnabled(!busy_ && row >= 0 && row < list_->count());
}

void TFormUpdateFirmware::SetBusy(bool busy) {
  // An unchanged value returns at once, so BusyChanged is emitted only on a real change, and the
  // main window's flag follows it.
  if (busy == busy_) return;
  busy_ = busy;
  setProperty("busy", busy);
  if (busy) {
    button_close_->setEnabled(false);
    button_update_->setEnabled(false);
    label_warning_->setVisible(true);
  } else {
    button_close_->setEnabled(true);
    label_warning_->setVisible(false);
    ListBoxDevicesClick();
  }
  emit BusyChanged(busy);
}

// --- the update ----------------------------------------------------------------

void TFormUpdateFirmware::ButtonUpdateClick() {
  if (busy_) return;
  const TDeviceID* selected = ItemIdentity(SelectedRow());
  if (selected == nullptr) return;
  // The engine check comes before the file dialog, so no file is picked while the engine runs.
  if (watch_ != nullptr && watch_->IsEngineRunning()) {
    platform::Dialogs().MessageDlg(T("The vehicle engine is currently running.") + QStringLiteral("\r\n") +
                                       T("The vehicle engine must be stopped before an update can begin."),
                                   platform::TMsgDlgType::mtInformation, platform::mbOK, QString(), this);
    return;
  }
  // The module is copied before the file dialog: a device-list change while
  // it is open refills the list.
  const std::unique_ptr<TDeviceID> identity = TDeviceID::CreateCopy(*selected);
  // The dialog takes a path that is no folder for a file name to preselect;
  // without the packages' folder it starts in the program's own, with an
  // empty name.
  const QString program_folder = platform::Shell().ProgramFolder();
  const QString packages = program_folder + QStringLiteral("/Firmware Updates");
  const QString file = platform::Dialogs().GetOpenFileName(this, QString(),
                                                           QFileInfo(packages).isDir() ? packages : program_folder,
                                                           QStringLiteral("Kor Update File (.zvu) (*.[zZ][vV][uU])"));
  if (file.isEmpty()) return;
  // A typed name need not match the filter, so the suffix is checked again, case-insensitively:
  // 'Pack.ZVU' passes, 'pack.zvu.bak' is refused.
  if (QFileInfo(file).suffix().compare(QStringLiteral("zvu"), Qt::CaseInsensitive) != 0) {
    platform::Dialogs().MessageDlg(T("This file has an invalid file extension.") + QStringLiteral("\r\n") +
                                       T("Please select another file."),
                                   platform::TMsgDlgType::mtInformation, platform::mbOK, QString(), this);
    return;
  }
  // RunUpdate gets the copy: progress steps process pending events, and a device change then
  // refills the list and frees its items.
  RunUpdate(file, *identity);
  platform::ProcessMessages();
}

void TFormUpdateFirmware::RunUpdate(const QString& file_name, const TDeviceID& identity) {
  // Busy for the whole run: SetBusy(false) is reached on every path, an exception from the loader
  // included. manager_ must not be null, as it is dereferenced without a check.
  SetBusy(true);
  auto display = std::make_unique<TZVULoadDisplay>();
  try {
    auto loader = std::make_unique<TZVUFileLoader>(*manager_, identity, timings_);
    display->SetFoundPauseMs(found_pause_ms_);
    display->SetLoader(loader.get());
    display->SetControls(label_task_, progress_, log_);
    display->Reset();
    loader->SetMinimumVersion(MinimumVersion());
    // Returns true only for Retry; any other answer ends the retries.
    loader->OnRetryQuery = [this](TZVUFileLoader&) {
      const QString text = T("Writing the device configuration failed.") + QStringLiteral("\r\n") +
                           T("Check the device connection, then press Retry.") + QStringLiteral("\r\n") +
                           T("If you cancel, the update stops and the device configuration stays incomplete.");
      return platform::Dialogs().MessageDlg(text, platform::TMsgDlgType::mtWarning, platform::mbRetry | platform::mbCancel,
                                            QString(), this) == platform::mrRetry;
    };

    const std::string file = file_name.toStdString();
    std::int32_t result = 0;
    bool ran = true;
    // A run on the boot loader counts as recovery, which later reports completion even without an
    // image.
    const bool recovery = identity.Kind() == TDeviceKind::kBootLoader;
    switch (identity.Kind()) {
      case TDeviceKind::kPrimaryFuel:
      case TDeviceKind::kSecondaryFuel:
      case TDeviceKind::kIgnition:
      case TDeviceKind::kQuen:
        result = loader->LoadFile(file);
        break;
      case TDeviceKind::kBootLoader:
        display->ShowStatus(QStringLiteral("Recovery Mode"));
        result = loader->RecoverFile(file);
        // Recovery fails when either the call's result or the loader's result is nonzero.
        display->ShowStatus(result != 0 || loader->GetResult() != 0 ? QStringLiteral("Recovery Failed")
                                                                     : QStringLiteral("Recovery Completed Successfully"));
        break;
      default:
        // Any other kind runs nothing and shows no status, so the saved status is the display's
        // empty one.
        ran = false;
        break;
    }
    if (result != 0) {
      // The package did not load, or the module has no driver.
      display->ShowStatus(QStringLiteral("Error Loading File"));
      display->AddLogLine(QString::fromStdString(loader->GetLoadError()));
    } else if (ran) {
      display->ShowStatus(QStringLiteral("Reinitializing Devices..."));
      manager_->DisconnectAll();
      // Firmware counts as written when an image was written or the package has none, so a
      // configuration-only package ends as 'Update Completed'.
      const bool image_ok = loader->ImageWritten() || loader->Package().ImageSize() == 0;
      if (loader->GetResult() != 0) {
        display->ShowStatus(QStringLiteral("Update Failed"));
      } else if (image_ok || recovery) {
        display->ShowStatus(QStringLiteral("Update Completed"));
      } else {
        display->ShowStatus(QStringLiteral("Update Completed - Firmware Not Written"));
      }
    }
  } catch (const std::exception& error) {
    display->ShowStatus(QStringLiteral("Error Loading File"));
    // Exceptions from building the loader or from the run end as a load error, with the message
    // text in the log.
    display->AddLogLine(QString::fromLocal8Bit(error.what()));
  }
  // Taken before the display is destroyed, as the text lives in it.
  last_status_ = display->LastStatus();
  display.reset();
  SetBusy(false);
}

}  // namespace update
