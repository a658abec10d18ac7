/*
 * A fixed-size wizard window that copies sync data from an ignition module's configuration into a
 * primary and a secondary fuel module. SetState drives the screens by number: states 1, 5 and 12
 * wait for a module and read its sync record, states 8 and 15 check that the fuel module is linked
 * over USB, and states 10 and 17 start a TKorReflashThread that writes the patched configuration
 * back. ButtonNextClick moves between the states, device notifications re-enter DeviceChanged, and
 * WriteFinished runs on the main thread when a write ends and picks the next state or the failure
 * screen. After a failed write that touched flash, the span the engine reports is kept so that a
 * retry writes it through the boot loader.
 */
#include "sync/wizard/main_form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstring>
#include <exception>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "map/network.h"
#include "platform/le_bytes.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/ui_fonts.h"
#include "platform/sleep.h"
#include "sync/kor_reflash_thread.h"
#include "sync/wizard/tavrel_entry.h"

namespace tavrel {
namespace {

// Kinds handed to Devices.Find to get the slot for each module.
constexpr std::uint8_t kPrimary = 1;
constexpr std::uint8_t kSecondary = 2;
constexpr std::uint8_t kIgnition = 3;

// The only addresses Usable accepts for a sync table.
constexpr std::uint32_t kTableFirst = 0x8000;
constexpr std::uint32_t kTableLast = 0xFFFF;
// The read-write flash table is read whole into a buffer of this size; the 32-bit word at
// kVREntryOffset becomes the record's address.
constexpr std::size_t kRWFlashTableSize = 20;
constexpr std::size_t kVREntryOffset = 12;

const char* const kQuestion =
    "A device is currently being synchronized.\r\nAre you sure you want to cancel and close the application?";

// Our texts keep their "\r\n" line ends; the label shows each as one break.
QString Shown(const QString& text) { return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
QString Shown(const char* text) { return Shown(QString::fromLatin1(text)); }

}  // namespace

// The address is the first 32-bit word of bytes, read and written through platform::Get32 and
// Put32.
std::uint32_t TSyncRecord::Address() const { return platform::Get32(bytes.data()); }
void TSyncRecord::SetAddress(std::uint32_t address) { platform::Put32(bytes.data(), address); }
// The size is the first 32-bit word of the configuration read from the device.
std::uint32_t TSyncRecord::Size() const { return platform::Get32(Config()); }
bool TSyncRecord::Usable() const {
  const std::uint32_t address = Address();
  const std::uint32_t size = Size();
  // The size must lie in kMinimumSize..kConfigSize, and the last byte, address + size - 1, must
  // not pass kTableLast; e.g. an address of 0xFFF0 allows at most 16 bytes.
  if (address < kTableFirst || address > kTableLast || size > kConfigSize || size < kMinimumSize) return false;
  // A table running past the sector's end would take the next sector into
  // the erase as well.
  return size - 1 <= kTableLast - address;
}

// Runs a handler so that no exception leaves it: one that does is shown in
// a box.
template <typename Handler>
void Guarded(QWidget* owner, Handler&& handler) noexcept {
  // Every entry point from Qt or the device layer goes through this, so an exception shows a box
  // instead of leaving a slot or a device callback.
  try {
    handler();
  } catch (const std::exception& e) {
    // The box itself may throw; that is swallowed so the function can stay noexcept.
    try {
      platform::Dialogs().MessageDlg(QString::fromUtf8(e.what()), platform::TMsgDlgType::mtError, platform::mbOK,
                                     QStringLiteral("Tavrel"), owner);
    } catch (...) {
    }
  } catch (...) {
    // An exception of any other type carries no text, so the box shows an empty message.
    try {
      platform::Dialogs().MessageDlg(QString(), platform::TMsgDlgType::mtError, platform::mbOK,
                                     QStringLiteral("Tavrel"), owner);
    } catch (...) {
    }
  }
}

QString TFormMain::Caption(bool simulated) {
  QString caption = QStringLiteral("Tavrel");
  if (simulated) caption += QStringLiteral(" (simulated modules)");
  return caption;
}

TFormMain::TFormMain(TWizardTiming timing, QWidget* parent) : QWidget(parent), timing_(timing) {
  setObjectName(QStringLiteral("FormMain"));
  // Title bar with system menu, minimize and close buttons but no maximize; the size is fixed
  // below.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(platform::UiFont(QStringLiteral("Tahoma"), 8));
  setWindowTitle(Caption(SimulatedModules()));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen when there is one.
    move(screen->availableGeometry().center() - rect().center());
  }
  // The controls must exist before SetState(1) writes to them below.
  CreateControls();

  // The driver reads only the first three words of the read-only flash
  // directory, as this program always has.
  dev_manager_ = std::make_unique<device::TDevManager>(
      device::TKor5Options{device::TROFlashTableRead::kFirstThree});
  dev_manager_->Enumerate();
  network_ = std::make_unique<map::TKorNetwork>(dev_manager_.get());
  // Connects and disconnects both re-run DeviceChanged, which acts only in states that wait for a
  // device.
  network_->SetOnDeviceConnect([this](std::uint8_t) { Guarded(this, [this] { DeviceChanged(); }); });
  network_->SetOnDeviceDisconnect(
      [this](std::uint8_t, map::TKorNetworkDevice*) { Guarded(this, [this] { DeviceChanged(); }); });
  // After the network's own subscription: a USB link added to a module that
  // stays connected over CAN changes no slot, only the list.
  dev_manager_->AddNotifyEvent(device::TNotifyEvent::Bind<&TFormMain::DeviceListChanged>(this));

  // State 1 calls DeviceChanged, so an ignition module already connected is read at once; the
  // timer then re-enumerates at each interval.
  SetState(1);
  TimerEnumerateDevices->start();
}

TFormMain::~TFormMain() {
  // A write still running is cancelled and waited for before the device
  // manager it uses goes.
  if (thread_) {
    // Cleared first so that no completion reaches WriteFinished on a window being destroyed;
    // resetting thread_ cancels the worker and waits for it to end.
    thread_->OnTerminate = nullptr;
    thread_->Cancel();
    thread_.reset();
  }
  // Unsubscribe from the manager, then drop the network, then the manager the network refers to.
  TimerEnumerateDevices->stop();
  dev_manager_->RemoveNotifyEvent(device::TNotifyEvent::Bind<&TFormMain::DeviceListChanged>(this));
  network_.reset();
  dev_manager_.reset();
}

void TFormMain::CreateControls() {
  LabelStatus = new QLabel(this);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  LabelStatus->setGeometry(8, 8, 329, 81);
  LabelStatus->setWordWrap(true);
  LabelStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(8, 95, 329, 12);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  ProgressBar->hide();

  ButtonNext = new QPushButton(QStringLiteral("Next"), this);
  ButtonNext->setObjectName(QStringLiteral("ButtonNext"));
  ButtonNext->setGeometry(272, 112, 65, 25);
  // Each control's signal is wrapped in Guarded like every other entry point.
  connect(ButtonNext, &QPushButton::clicked, this, [this] { Guarded(this, [this] { ButtonNextClick(); }); });

  ButtonClose = new QPushButton(QStringLiteral("Close"), this);
  ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
  ButtonClose->setGeometry(8, 112, 67, 25);
  connect(ButtonClose, &QPushButton::clicked, this, [this] { Guarded(this, [this] { ButtonCloseClick(); }); });
  QWidget::setTabOrder(ButtonNext, ButtonClose);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setGeometry(0, kClientHeight - 19, kClientWidth, 19);

  TimerEnumerateDevices = new QTimer(this);
  TimerEnumerateDevices->setObjectName(QStringLiteral("TimerEnumerateDevices"));
  // Each tick re-enumerates devices; changes come back through the network's connect events and
  // DeviceListChanged.
  TimerEnumerateDevices->setInterval(timing_.enumerate_interval_ms);
  connect(TimerEnumerateDevices, &QTimer::timeout, this,
          [this] { Guarded(this, [this] { TimerEnumerateDevicesTimer(); }); });
}

// Returns whatever Devices.Find gives; callers treat null as no module of that kind.
map::TKorNetworkDevice* TFormMain::Slot(std::uint8_t kind) const { return network_->Devices.Find(kind); }

// Every state change first disables Next and hides the progress bar; each case then sets the
// label, the caption of Next and whether it is enabled. States 8 and 15 show nothing of their own
// and move on through CheckUsbLink.
void TFormMain::SetState(std::uint8_t state) {
  state_ = state;
  // Emitted with the new number before any control changes.
  emit StateEntered(state);
  ButtonNext->setEnabled(false);
  ProgressBar->hide();
  auto show = [this](const QString& text, const char* caption, bool enabled) {
    LabelStatus->setText(text);
    ButtonNext->setText(QString::fromLatin1(caption));
    ButtonNext->setEnabled(enabled);
  };
  switch (state) {
    case 1:
      show(Shown("Connect a korvane ignition module..."), "Next", false);
      DeviceChanged();
      break;
    case 2:
      show(Shown("The sync data has been read successfully from your ignition module.\r\n\r\n"
                 "Press 'Next' to continue."),
           "Next", true);
      break;
    case 3:
      show(Shown("You have successfully completed synchronizing your devices.\r\n\r\n"
                 "Press 'Finish' or 'Close' to exit."),
           "Finish", true);
      break;
    case 4: {
      // detail_ is the text Fail stored just before switching to this state.
      const QString text = QStringLiteral("There was a problem while syncronizing your devices.\r\n") +
                           QStringLiteral("Details: ") + detail_ + QStringLiteral("\r\n\r\n") +
                           QStringLiteral("Press 'Retry' to start over and try again.\r\n") +
                           QStringLiteral("Press 'Close' to exit.");
      show(Shown(text), "Retry", true);
      break;
    }
    case 5:
      show(Shown("If you have a primary korvane 5 fuel device, connect it now.\r\n\r\n"
                 "Or press 'Skip' to move on without synchronizing your primary fuel device."),
           "Skip", true);
      DeviceChanged();
      break;
    case 6:
      show(Shown("It has been detected that your primary korvane 5 fuel device requires to be synchronized.\r\n\r\n"
                 "Press 'Next' to continue."),
           "Next", true);
      break;
    case 7:
      show(Shown("Your primary korvane 5 fuel device is already synchronized.\r\n\r\n"
                 "Press 'Next' to continue."),
           "Next", true);
      break;
    case 8:
      // Moves to 10 if the primary module is linked over USB, else to 9 to wait for such a link.
      CheckUsbLink(Slot(kPrimary), 10, 9);
      break;
    case 9:
      show(Shown("Your primary korvane 5 fuel device must be plugged in via USB.\r\n\r\n"
                 "Waiting for USB connection..."),
           "Next", false);
      break;
    case 10:
      show(Shown("Your primary korvane 5 fuel device is now being synchronized.\r\n\r\n"
                 "This may take several minutes..."),
           "Next", false);
      // Recorded before the write starts; WriteFinished goes to this state on success and files a
      // kept image under it on failure.
      after_write_state_ = 11;
      // A span kept after a failed write to this same module is written again through the boot
      // loader instead of reading the module.
      if (HasKeptImage() && kept_after_state_ == 11) {
        StartKeptImageWrite();
      } else {
        StartWrite(Slot(kPrimary));
      }
      break;
    case 11:
      show(Shown("Your primary korvane 5 fuel device has been successfully synchronized.\r\n\r\n"
                 "Press 'Next' to continue."),
           "Next", true);
      break;
    case 12:
      show(Shown("If you have a secondary korvane 5 (SFM) fuel device, connect it now.\r\n\r\n"
                 "Or press 'Skip' to move on without synchronizing your secondary fuel device."),
           "Skip", true);
      DeviceChanged();
      break;
    case 13:
      show(Shown("It has been detected that your secondary korvane 5 (SFM) fuel device requires to be "
                 "synchronized.\r\n\r\n"
                 "Press 'Next' to continue."),
           "Next", true);
      break;
    case 14:
      show(Shown("Your secondary korvane 5 (SFM) fuel device is already synchronized.\r\n\r\n"
                 "Press 'Next' to continue."),
           "Next", true);
      break;
    case 15:
      CheckUsbLink(Slot(kSecondary), 17, 16);
      break;
    case 16:
      show(Shown("Your secondary korvane 5 (SFM) fuel device must be plugged in via USB.\r\n\r\n"
                 "Waiting for USB connection..."),
           "Next", false);
      break;
    case 17:
      show(Shown("Your secondary korvane 5 (SFM) fuel device is now being synchronized.\r\n\r\n"
                 "This may take several minutes..."),
           "Next", false);
      after_write_state_ = 18;
      // Same choice for the secondary module, whose kept image is filed under 18.
      if (HasKeptImage() && kept_after_state_ == 18) {
        StartKeptImageWrite();
      } else {
        StartWrite(Slot(kSecondary));
      }
      break;
    case 18:
      show(Shown("Your secondary korvane 5 (SFM) fuel device has been successfully synchronized.\r\n\r\n"
                 "Press 'Next' to continue."),
           "Next", true);
      break;
    default:
      break;
  }
}

// Maps each screen's Next to the following state: 6 goes to 8 and 13 to 15 for the USB check;
// skipping (5) or finishing (7, 11) the primary module leads to 12, and 12, 14 and 18 lead to the
// end screen 3.
void TFormMain::ButtonNextClick() {
  switch (state_) {
    case 2:
      SetState(5);
      break;
    case 3:
      close();
      break;
    case 4:
      if (HasKeptImage()) {
        // A retry with a kept image goes back to the writing state, e.g. kept_after_state_ 11
        // gives 10, which rewrites the kept span; otherwise the wizard starts over at 1.
        SetState(static_cast<std::uint8_t>(kept_after_state_ - 1));
      } else {
        SetState(1);
      }
      break;
    case 5:
    case 7:
    case 11:
      SetState(12);
      break;
    case 6:
      SetState(8);
      break;
    case 12:
    case 14:
    case 18:
      SetState(3);
      break;
    case 13:
      SetState(15);
      break;
    default:
      break;
  }
}

void TFormMain::ButtonCloseClick() { close(); }

void TFormMain::TimerEnumerateDevicesTimer() {
  if (dev_manager_) dev_manager_->Enumerate();
}

void TFormMain::DeviceListChanged(void* /*sender*/) {
  Guarded(this, [this] {
    // Only the two USB-waiting states react, so a new USB link for the waiting module moves the
    // wizard on to 10 or 17.
    if (state_ == 9) CheckUsbLink(Slot(kPrimary), 10, 9);
    if (state_ == 16) CheckUsbLink(Slot(kSecondary), 17, 16);
  });
}

// Shows the failure screen with detail as its details line.
void TFormMain::Fail(const QString& detail) {
  detail_ = detail;
  SetState(4);
}

void TFormMain::DeviceChanged() {
  switch (state_) {
    case 1: {
      map::TKorNetworkDevice* slot = Slot(kIgnition);
      // With no ignition module connected the wizard stays in state 1 until a later notification.
      if (slot == nullptr || !slot->Connected) return;
      try {
        // A failed read throws and ends on the failure screen; a record that reads but is not
        // Usable comes back null and fails with a fixed text.
        ignition_record_ = ReadSyncRecord(slot);
      } catch (const TSyncError& e) {
        Fail(QString::fromUtf8(e.what()));
        return;
      }
      if (ignition_record_) {
        SetState(2);
      } else {
        Fail(QStringLiteral("Error reading data from ignition module."));
      }
      break;
    }
    case 5:
      ReadFuelModule(Slot(kPrimary), 7, 6, "Error reading data from primary fuel module.");
      break;
    case 12:
      ReadFuelModule(Slot(kSecondary), 14, 13, "Error reading data from secondary fuel module.");
      break;
    case 9:
      CheckUsbLink(Slot(kPrimary), 10, 9);
      break;
    case 16:
      CheckUsbLink(Slot(kSecondary), 17, 16);
      break;
    default:
      break;
  }
}

void TFormMain::ReadFuelModule(map::TKorNetworkDevice* slot, std::uint8_t synchronized_state,
                               std::uint8_t copied_state, const char* unusable_detail) {
  if (slot == nullptr || !slot->Connected) return;
  // Cleared first, so a failed read leaves no record from an earlier module.
  fuel_record_.reset();
  try {
    fuel_record_ = ReadSyncRecord(slot);
  } catch (const TSyncError& e) {
    Fail(QString::fromUtf8(e.what()));
    return;
  }
  if (!fuel_record_) {
    Fail(QString::fromLatin1(unusable_detail));
  } else if (IsSynchronized(*fuel_record_)) {
    SetState(synchronized_state);
  } else {
    CopySyncData(*fuel_record_);
    SetState(copied_state);
  }
}

// Throws TSyncError when there is no driver or a read keeps failing; returns null when the reads
// succeed but Usable rejects the record.
std::unique_ptr<TSyncRecord> TFormMain::ReadSyncRecord(map::TKorNetworkDevice* slot) {
  device::TKor5* driver = slot != nullptr ? slot->GetDriver() : nullptr;
  if (driver == nullptr) throw TSyncError("Error loading device driver.");
  // Each read gets read_tries attempts, with a pause after every failure including the last; zero
  // tries counts as failure without reading.
  auto tries = [this](auto&& read) {
    for (int i = 0; i < timing_.read_tries; ++i) {
      if (read() == 0) return true;
      platform::Sleep(timing_.read_retry_pause_ms);
    }
    return false;
  };
  auto record = std::make_unique<TSyncRecord>();
  std::uint8_t table[kRWFlashTableSize] = {};
  bool ok = tries([&] { return driver->ReadRWFlashTable(table); });
  if (ok) {
    // The configuration is read only after the table read has succeeded, and only then does the
    // record have an address.
    record->SetAddress(platform::Get32(table + kVREntryOffset));
    ok = tries([&] { return driver->ReadVRConfig(record->Config()); });
  }
  if (!ok) throw TSyncError("Error reading configurations from the device.");
  if (!record->Usable()) return nullptr;
  return record;
}

bool TFormMain::IsSynchronized(const TSyncRecord& fuel) const {
  // Without an ignition record every fuel module counts as synchronized.
  if (!ignition_record_) return true;
  const std::uint8_t* a = fuel.Config();
  const std::uint8_t* b = ignition_record_->Config();
  // Only the trigger-edge byte and the section range are compared; the rest of the configuration
  // may differ.
  return a[TSyncRecord::kTriggerEdge] == b[TSyncRecord::kTriggerEdge] &&
         std::memcmp(a + TSyncRecord::kSectionsFirst, b + TSyncRecord::kSectionsFirst,
                     TSyncRecord::kSectionsLength) == 0;
}

void TFormMain::CopySyncData(TSyncRecord& fuel) const {
  if (!ignition_record_) return;
  std::uint8_t* a = fuel.Config();
  const std::uint8_t* b = ignition_record_->Config();
  // Overwrites exactly the bytes IsSynchronized compares, so the two agree afterwards; every other
  // byte of the fuel configuration stays.
  a[TSyncRecord::kTriggerEdge] = b[TSyncRecord::kTriggerEdge];
  std::memcpy(a + TSyncRecord::kSectionsFirst, b + TSyncRecord::kSectionsFirst, TSyncRecord::kSectionsLength);
}

void TFormMain::CheckUsbLink(map::TKorNetworkDevice* slot, std::uint8_t usb_state, std::uint8_t other_state) {
  // A missing slot or device ID leaves the state unchanged.
  if (slot == nullptr) return;
  const device::TDeviceID* id = dev_manager_->GetDeviceID(*slot->ID);
  if (id == nullptr) return;
  SetState(id->Interface() == device::TDeviceInterface::kUSB ? usb_state : other_state);
}

void TFormMain::SetProgress(int lo, int hi, std::int32_t done, std::int32_t total) {
  // Maps done/total onto lo..hi and truncates, e.g. erase 40..60 with 5 of 20 done gives 40 + 20 *
  // 0.25 = 45; a total of zero shows lo.
  const float ratio = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
  const float value = static_cast<float>(lo) + static_cast<float>(hi - lo) * ratio;
  ProgressBar->setValue(static_cast<int>(value));
}

// Splits the bar across the run: read 0 to 30, boot entry 35 and 40, erase 40 to 60, write 60 to
// 90, leaving boot 95, application back 100.
void TFormMain::BindProgress(TKorReflashThread& thread) {
  thread.OnReadProgress = [this](void*, std::int32_t, std::int32_t done, std::int32_t total) {
    SetProgress(0, 30, done, total);
  };
  thread.OnEnterBoot = [this](void*) { ProgressBar->setValue(35); };
  thread.OnBootEntered = [this](void*) { ProgressBar->setValue(40); };
  thread.OnEraseProgress = [this](void*, std::int32_t, std::int32_t done, std::int32_t total) {
    SetProgress(40, 60, done, total);
  };
  thread.OnWriteProgress = [this](void*, std::int32_t, std::int32_t done, std::int32_t total) {
    SetProgress(60, 90, done, total);
  };
  thread.OnLeaveBoot = [this](void*) { ProgressBar->setValue(95); };
  thread.OnApplicationBack = [this](void*) { ProgressBar->setValue(100); };
  // OnTerminate runs WriteFinished on the main thread once the worker has returned.
  thread.OnTerminate = [this] { Guarded(this, [this] { WriteFinished(); }); };
}

void TFormMain::StartWrite(map::TKorNetworkDevice* slot) {
  // Only one write runs at a time.
  if (thread_) return;
  // The table is read again, now over USB, so that what is written is this
  // module's own table even if another module took the slot since state 5
  // or 12 read it.
  const char* unusable = after_write_state_ == 11 ? "Error reading data from primary fuel module."
                                                  : "Error reading data from secondary fuel module.";
  std::unique_ptr<TSyncRecord> record;
  try {
    record = ReadSyncRecord(slot);
  } catch (const TSyncError& e) {
    Fail(QString::fromUtf8(e.what()));
    return;
  }
  if (!record) {
    Fail(QString::fromLatin1(unusable));
    return;
  }
  // The write needs the module's device ID on USB; a link that changed since the USB check fails
  // here instead of starting.
  const device::TDeviceID* id = dev_manager_->GetDeviceID(*slot->ID);
  if (id == nullptr || id->Interface() != device::TDeviceInterface::kUSB) {
    Fail(QStringLiteral("Error loading device driver."));
    return;
  }
  // Patched again on the fresh copy; Start copies the bytes it is given.
  CopySyncData(*record);
  fuel_record_ = std::move(record);

  ProgressBar->setValue(0);
  ProgressBar->show();
  thread_ = std::make_unique<TKorReflashThread>(dev_manager_.get(), *id, timing_.reflash);
  BindProgress(*thread_);
  // Writes Size bytes of the configuration at the table's address, reading the flash first.
  thread_->Start(static_cast<std::int32_t>(fuel_record_->Address()), fuel_record_->Config(),
                 static_cast<std::int32_t>(fuel_record_->Size()), true, 2);
}

// Writes the kept span through the boot-loader device ID without reading first.
void TFormMain::StartKeptImageWrite() {
  if (thread_) return;
  ProgressBar->setValue(0);
  ProgressBar->show();
  thread_ = std::make_unique<TKorReflashThread>(dev_manager_.get(), device::TDeviceID::BootLoader(),
                                                timing_.reflash);
  BindProgress(*thread_);
  thread_->Start(kept_span_start_, kept_span_.data(), static_cast<std::int32_t>(kept_span_.size()), false, 2);
}

void TFormMain::WriteFinished() {
  if (!thread_) return;
  const std::int32_t result = thread_->GetResult();
  const TKorReflash& engine = thread_->Engine();
  // The engine's span image is kept only when a failed write touched flash and did not start in
  // the boot loader; a success drops any kept image, and a failure that keeps nothing leaves an
  // earlier one.
  if (result != 0 && engine.FlashTouched() && !engine.StartedInBootLoader()) {
    // The sector may be half written: keep what it should hold.
    kept_span_ = engine.GetSpanImage();
    kept_span_start_ = engine.GetSpanStart();
    kept_after_state_ = after_write_state_;
  } else if (result == 0) {
    kept_span_.clear();
  }
  // Frees the thread object from its completion handler, as TKorReflashThread requires.
  thread_.reset();
  // Ends a wait in WaitForWrite, if one is running.
  if (wait_loop_ != nullptr) wait_loop_->quit();
  // While closing, no new screen is shown.
  if (closing_) return;
  if (result != 0) {
    Fail(QStringLiteral("Error programming the device."));
  } else {
    SetState(after_write_state_);
  }
}

// Runs a local event loop until WriteFinished quits it, so the posted completion can still be
// delivered; returns at once when no write is running.
void TFormMain::WaitForWrite() {
  if (!thread_) return;
  QEventLoop loop;
  wait_loop_ = &loop;
  loop.exec();
  wait_loop_ = nullptr;
}

void TFormMain::closeEvent(QCloseEvent* event) {
  bool close = true;
  Guarded(this, [&] {
    // Asked once: after Yes the window only waits for the worker to stop.
    if (!thread_ || closing_) return;
    // Asked only while a write runs and the window is not already closing.
    const int answer = platform::Dialogs().MessageDlg(QString::fromLatin1(kQuestion), platform::TMsgDlgType::mtWarning,
                                                      platform::mbYesNo, QStringLiteral("Confirmation"), this);
    if (answer != platform::mrYes) {
      close = false;
      return;
    }
    // The engine stops at its next safe point; the program ends once the
    // worker has (see WaitForWrite).
    closing_ = true;
    thread_->Cancel();
  });
  // After Yes the close is accepted, with the worker cancelled but possibly still stopping.
  if (close) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tavrel
