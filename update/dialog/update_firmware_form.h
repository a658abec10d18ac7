#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "device/discovery/device_id.h"
#include "update/zvu_file_loader.h"

class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace app {
class TChannelWatch;
}
namespace controls {
class TLMDLabel;
class TXiPanel;
}  // namespace controls
namespace device {
class TDevManager;
}

namespace update {

class TZVULoadDisplay;

// The firmware update dialog: lists the modules connected by USB, takes
// the module and an update package the user picks, and runs the update
// sequence with its progress in a status line, a bar and a details log.
// After an update whose package loaded it disconnects every module, so that
// discovery finds them again. Main thread only.
class TFormUpdateFirmware : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 428;
  static constexpr int kClientHeight = 412;
  static constexpr int kDetailsHeight = 129;

  TFormUpdateFirmware(QWidget* owner, app::TChannelWatch* watch, device::TDevManager* manager);
  ~TFormUpdateFirmware() override;

  // Set by the main window from the primary module's hardware identifier:
  // 26 to 28 (first), 23 to 25 (second).
  void SetHardwareGroups(bool first, bool second);
  bool FirstHardwareGroup() const { return first_group_; }
  bool SecondHardwareGroup() const { return second_group_; }
  // 0x10803 for the first group, 0x10612 for the second, else none (0).
  std::uint32_t MinimumVersion() const;

  // The sequence's waits and the display's pauses, for tests.
  void SetTimings(const TZVUTimings& timings) { timings_ = timings; }
  void SetFoundPauseMs(int ms) { found_pause_ms_ = ms; }

  void SetShowDetails(bool shown);
  bool ShowDetails() const { return show_details_; }
  void SetBusy(bool busy);
  bool Busy() const { return busy_; }
  // The status of the last update, as the display last showed it.
  const QString& LastStatus() const { return last_status_; }

  void ButtonDetailsClick();
  void ButtonUpdateClick();
  void ButtonCloseClick();
  void ListBoxDevicesClick();
  void FillDeviceList();
  void ClearDeviceList();
  void RunUpdate(const QString& file_name, const device::TDeviceID& identity);
  void OnDevicesChanged(void* sender);
  // The selected row, -1 for none.
  int SelectedRow() const;
  // The module of a list row (null outside the list).
  const device::TDeviceID* ItemIdentity(int row) const;

  // The names of the modules in the list, by kind, translated.
  static QString ModuleName(device::TDeviceKind kind);

 signals:
  // An update starts or has ended.
  void BusyChanged(bool busy);

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  // While busy: refuses and says why. True when closing may go on.
  bool FormCloseQuery();
  void Subscribe(bool on);

  device::TDevManager* manager_;
  app::TChannelWatch* watch_;
  bool show_details_ = false;
  bool busy_ = false;
  bool first_group_ = false;
  bool second_group_ = false;
  bool subscribed_ = false;
  TZVUTimings timings_;
  int found_pause_ms_ = 500;
  QString last_status_;
  std::vector<std::unique_ptr<device::TDeviceID>> items_;

  controls::TXiPanel* panel_ = nullptr;
  controls::TLMDLabel* label_info_ = nullptr;
  controls::TLMDLabel* label_task_ = nullptr;
  controls::TLMDLabel* label_warning_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* button_update_ = nullptr;
  QPushButton* button_details_ = nullptr;
  QPushButton* button_close_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QWidget* shape_details_ = nullptr;
};

}  // namespace update
