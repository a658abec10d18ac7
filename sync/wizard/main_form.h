#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "sync/kor_reflash.h"

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace device {
class TDevManager;
}
namespace map {
class TKorNetwork;
class TKorNetworkDevice;
}  // namespace map

namespace tavrel {

// What the wizard keeps of one module's "VR" table: the table's flash
// address (entry 3 of the RW flash directory), the 93-byte table as read,
// and three unused bytes.
struct TSyncRecord {
  static constexpr std::size_t kSize = 100;
  static constexpr std::size_t kConfigOffset = 4;
  static constexpr std::size_t kConfigSize = 93;
  // The synchronisation data: byte 8 and bytes 14 to 84 of the table.
  static constexpr std::size_t kTriggerEdge = 8;
  static constexpr std::size_t kSectionsFirst = 14;
  static constexpr std::size_t kSectionsLength = 71;
  // A table shorter than this would not carry all of them.
  static constexpr std::uint32_t kMinimumSize = kSectionsFirst + kSectionsLength;

  std::array<std::uint8_t, kSize> bytes{};

  std::uint32_t Address() const;
  void SetAddress(std::uint32_t address);
  std::uint8_t* Config() { return bytes.data() + kConfigOffset; }
  const std::uint8_t* Config() const { return bytes.data() + kConfigOffset; }
  // The table's first word, its length.
  std::uint32_t Size() const;
  // The whole table lies in flash sector 8 (0x8000 to 0xFFFF), so that
  // rewriting it touches that sector only, and the length holds the
  // synchronisation data and fits the table.
  bool Usable() const;
};

// A failure of a record read, with the text the wizard shows.
class TSyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Waits of the wizard; tests shorten them.
struct TWizardTiming {
  int enumerate_interval_ms = 1000;  // discovery timer
  int read_tries = 5;
  int read_retry_pause_ms = 500;
  TKorReflashTiming reflash;
};

class TKorReflashThread;

// The one window of Tavrel: reads the ignition module's synchronisation
// data and copies them into the primary and the secondary fuel module, one
// state of the wizard at a time.
class TFormMain : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 348;
  static constexpr int kClientHeight = 163;

  explicit TFormMain(TWizardTiming timing = {}, QWidget* parent = nullptr);
  // Frees the reprogramming thread first (cancelling and waiting for it),
  // then the network, then the device manager.
  ~TFormMain() override;

  // The caption: "Tavrel", with " (simulated modules)" against the simulator.
  static QString Caption(bool simulated);

  void SetState(std::uint8_t state);
  std::uint8_t State() const { return state_; }
  const QString& Detail() const { return detail_; }
  bool Writing() const { return thread_ != nullptr; }
  // A span image kept from a write that failed after the flash was touched.
  bool HasKeptImage() const { return !kept_span_.empty(); }

  void DeviceChanged();
  // A new record of the slot's module, or null when it is not usable.
  // Throws TSyncError.
  std::unique_ptr<TSyncRecord> ReadSyncRecord(map::TKorNetworkDevice* slot);
  bool IsSynchronized(const TSyncRecord& fuel) const;
  void CopySyncData(TSyncRecord& fuel) const;
  void CheckUsbLink(map::TKorNetworkDevice* slot, std::uint8_t usb_state, std::uint8_t other_state);
  void StartWrite(map::TKorNetworkDevice* slot);
  void WriteFinished();

  // After the window closed during a write: handles events, discovery
  // included, until the worker has ended.
  void WaitForWrite();

  device::TDevManager* DevManager() const { return dev_manager_.get(); }
 signals:
  // Each state as it is entered, before it acts: in entry order.
  void StateEntered(int state);

 public:
  map::TKorNetwork* Network() const { return network_.get(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void ButtonNextClick();
  void ButtonCloseClick();
  void TimerEnumerateDevicesTimer();
  void DeviceListChanged(void* sender);
  // The device reaction of a fuel state: read, compare, copy.
  void ReadFuelModule(map::TKorNetworkDevice* slot, std::uint8_t synchronized_state, std::uint8_t copied_state,
                      const char* unusable_detail);
  void StartKeptImageWrite();
  void Fail(const QString& detail);
  void SetProgress(int lo, int hi, std::int32_t done, std::int32_t total);
  map::TKorNetworkDevice* Slot(std::uint8_t kind) const;
  void BindProgress(TKorReflashThread& thread);

  TWizardTiming timing_;

  QLabel* LabelStatus = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* ButtonNext = nullptr;
  QPushButton* ButtonClose = nullptr;
  QStatusBar* StatusBar = nullptr;
  QTimer* TimerEnumerateDevices = nullptr;

  // Declared so that the thread goes first, then the network, then the
  // device manager.
  std::unique_ptr<device::TDevManager> dev_manager_;
  std::unique_ptr<map::TKorNetwork> network_;
  QString detail_;
  std::uint8_t state_ = 0;
  std::uint8_t after_write_state_ = 11;
  std::unique_ptr<TSyncRecord> ignition_record_;
  std::unique_ptr<TSyncRecord> fuel_record_;
  // A failed write's span, for writing back through the boot loader.
  std::vector<std::uint8_t> kept_span_;
  std::int32_t kept_span_start_ = 0;
  std::uint8_t kept_after_state_ = 11;
  bool closing_ = false;
  QEventLoop* wait_loop_ = nullptr;
  std::unique_ptr<TKorReflashThread> thread_;
};

}  // namespace tavrel
