#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/config_value.h"
#include "platform/qt/dialog_service.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace app {
class TTimer;
}
namespace controls {
class TLMDLabel;
class TOvLiquidIndicator;
class TStringGrid;
class TXiPanel;
}  // namespace controls
namespace device {
class TChanManager;
class TDeviceID;
class TKor5;
}  // namespace device
namespace map {
class TKorNetwork;
class TKorNetworkDevice;
}  // namespace map

namespace dialogs {

// The base of every configuration dialog: a modal window of fixed size,
// centred on its owner, over a background panel that runs from black to
// red. It holds the main window's module network and the channel manager
// (neither owned) and carries the pattern every dialog follows:
//
//  - creation reads one whole configuration record from the edited module
//    (the primary unless the dialog says otherwise) into the dialog's
//    buffer; only a read that returned 0 fills the controls and enables OK,
//    otherwise nothing is shown and only Cancel closes the dialog;
//  - OK converts the controls into the buffer (a value that does not fit
//    its field is refused with a warning and nothing is written), looks the
//    driver up again and writes the whole buffer; a failed write shows the
//    dialog's error text, and the dialog closes;
//  - the record is written only to the module it was read from: when the
//    slot names another module by then, the write is refused;
//  - dialogs with live values activate their channels on the primary
//    module, poll them every 20 ms into segment displays (a placeholder and
//    the value 0 while the module is offline) and release each once when
//    they go;
//  - Cancel, Esc and the window frame close without writing.
//
// Every message goes through the program's dialog service.
class TFormBaseConfig : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPollIntervalMs = 20;
  // Texts of the write outcomes most dialogs show (not translated).
  static constexpr const char* kNoDriverText = "Error Loading Device Driver";
  static constexpr const char* kSendErrorText = "Error Sending Configuration";
  static constexpr const char* kMemoryErrorText = "Error Writing Device Memory";

  TFormBaseConfig(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  // Releases every channel the dialog activated, once.
  ~TFormBaseConfig() override;

  map::TKorNetwork* Network() const { return network_; }
  device::TChanManager* ChanManager() const { return channels_; }
  controls::TXiPanel* BackgroundPanel() const { return background_; }
  QPushButton* ButtonOK() const { return button_ok_; }
  QPushButton* ButtonCancel() const { return button_cancel_; }

  // Whether the record was read at creation (OK enabled by the pattern).
  bool RecordRead() const { return record_read_; }

  void ButtonCancelClick();

 protected:
  // --- the form -------------------------------------------------------------
  // Fixes the client size, lets the background panel fill it and centres the
  // dialog on its owner (on the main window for a dialog without one).
  void SetClientSize(int width, int height);
  // The title through the translation service.
  void SetTitle(const QString& english);
  // Places OK and Cancel (created by the base, OK disabled) and sets their
  // captions through the translation service.
  void PlaceButtons(const QRect& ok, const QRect& cancel);
  // What OK runs (guarded: no exception leaves it).
  void SetOKHandler(std::function<void()> handler);
  // Controls on the background panel. Captions given as English texts go
  // through the translation service; `translate` false keeps them.
  controls::TLMDLabel* AddLabel(const char* name, const QString& english, const QRect& geometry,
                                bool translate = true);
  QPushButton* AddButton(const char* name, const QString& english, const QRect& geometry,
                         std::function<void()> on_click, bool translate = true);
  // A float edit masked to numbers with the program's decimal separator,
  // showing `initial`; read only when OK converts it.
  QLineEdit* AddFloatEdit(const char* name, const QRect& geometry, const QString& initial = QStringLiteral("0"));
  // A segment display in string mode with `cells` cells.
  controls::TOvLiquidIndicator* AddSegmentDisplay(const char* name, const QRect& geometry, int cells);

  // --- the edited module ----------------------------------------------------
  // Kind of the network slot whose module the dialog edits (1 primary,
  // 2 secondary, 3 ignition); the primary unless set before the read.
  void SetEditedKind(std::uint8_t kind) { edited_kind_ = kind; }
  std::uint8_t EditedKind() const { return edited_kind_; }
  map::TKorNetworkDevice* EditedSlot() const;
  // The slot's driver, looked up afresh; nullptr without one.
  device::TKor5* LookUpDriver() const;

  using TReadOperation = std::int32_t (device::TKor5::*)(std::uint8_t*);
  using TWriteOperation = std::int32_t (device::TKor5::*)(const std::uint8_t*);

  // The creation read: zeroes the buffer, looks the driver up and reads the
  // whole record. True when the read returned 0; the module's serial number
  // is remembered then, and OK is enabled.
  bool ReadRecord(std::uint8_t* buffer, std::size_t size, TReadOperation read);
  template <typename Record>
  bool ReadRecord(Record& record, TReadOperation read) {
    return ReadRecord(record.Data(), record.bytes.size(), read);
  }

  enum class TWriteResult {
    kWritten,      // the write returned 0
    kNoDriver,     // no driver for the slot
    kOtherModule,  // the slot names another module than the one read
    kFailed,       // the write returned a negative code
  };
  // The OK write of the whole buffer to the module read at creation.
  TWriteResult WriteRecord(const std::uint8_t* buffer, TWriteOperation write, std::int32_t* code = nullptr);
  template <typename Record>
  TWriteResult WriteRecord(const Record& record, TWriteOperation write, std::int32_t* code = nullptr) {
    return WriteRecord(record.Data(), write, code);
  }
  // What most dialogs show after the write: nothing on kWritten;
  // "Error Loading Device Driver" (warning) without a driver or for another
  // module; `error_text` (a warning unless `error_type` says otherwise,
  // translated only when asked) for a failed write.
  void ReportWrite(TWriteResult result, const QString& error_text = QString::fromLatin1(kSendErrorText),
                   platform::TMsgDlgType error_type = platform::TMsgDlgType::mtWarning, bool translate = false);

  // A message dialog with one OK button through the dialog service.
  void ShowMessage(const QString& text, platform::TMsgDlgType type);

  // --- values ---------------------------------------------------------------
  // The stored integer in the field's pattern, for an edit or a cell.
  static QString FieldText(std::int64_t stored, const TFieldFormat& format);
  // The edit's (or any) text as the field's integer. A text that does not
  // convert shows the refusal ("<label> must be between ...", "<label> is
  // not a number.", a warning, not translated), moves the focus to the edit
  // when one is given, and gives false; the dialog then writes nothing and
  // stays open.
  bool ConvertText(const QString& text, const TFieldFormat& format, const QString& label, std::int64_t& stored,
                   QWidget* focus = nullptr);
  bool ConvertEdit(QLineEdit* edit, const TFieldFormat& format, const QString& label, std::int64_t& stored);

  // --- live values ----------------------------------------------------------
  // Activates the channel on the primary module (remembered for release) and
  // shows its value in `display` (may be null) in a pattern of `decimals`
  // decimals, or `placeholder` while the module is offline.
  void AddLiveChannel(std::int32_t channel_id, controls::TOvLiquidIndicator* display, int decimals,
                      const QByteArray& placeholder);
  // Starts the 20 ms poll; `after` runs after each poll with the online flag.
  void StartLivePolling(std::function<void(bool online)> after = {});
  // One poll: reads every live channel while the primary is online,
  // otherwise shows the placeholders and sets the values to 0. Returns the
  // online flag.
  bool PollLiveChannels();
  // The last value polled (0 while offline or before the first poll).
  double LiveValue(std::int32_t channel_id) const;
  app::TTimer* LiveTimer() const { return live_timer_; }

  // --- the two-row table ----------------------------------------------------
  // ComboBoxTableSize ("2" to "10") and StringGrid (two rows, the row
  // headers in column 0 and ten value pairs in columns 1 to 10). Columns
  // beyond the size are hidden, never dropped: they keep their values.
  static constexpr int kTablePairs = 10;
  void CreateTwoRowTable(const QRect& combo, const QRect& grid, const QString& row0_header,
                         const QString& row1_header);
  QComboBox* ComboBoxTableSize() const { return combo_table_size_; }
  controls::TStringGrid* StringGrid() const { return string_grid_; }
  // Shows the size (2 to 10; false and nothing changed otherwise).
  bool SetTableSize(int size);
  int TableSize() const { return table_size_; }
  // Pair i (0 to 9) as texts, also where the column is hidden.
  void SetTablePair(int i, const QString& input, const QString& output);
  QString TableInput(int i) const;
  QString TableOutput(int i) const;
  // Every pair of the table, hidden columns included, as the fields'
  // integers; a refused cell is named by its row header and point number
  // ("Volts 3"), focuses the grid and gives false with nothing else taken.
  using TTablePairs = std::array<std::int64_t, kTablePairs>;
  bool ConvertTablePairs(const TFieldFormat& input_format, const QString& input_label,
                         const TFieldFormat& output_format, const QString& output_label, TTablePairs& inputs,
                         TTablePairs& outputs);
  // The size chosen in ComboBoxTableSize when it is 2 to 10; 0 otherwise.
  int ChosenTableSize() const;
  // The combo box's change handler: a text of 2 to 10 sets the size; any
  // other text changes nothing.
  void ComboBoxTableSizeChange();

 private:
  struct TLiveChannel {
    std::int32_t id = 0;
    QPointer<controls::TOvLiquidIndicator> display;
    int decimals = 0;
    QByteArray placeholder;
    double value = 0;
  };
  const device::TDeviceID* PrimaryIdentity() const;
  void ShowTableColumns();
  QWidget* owner_ = nullptr;
  QPushButton* button_ok_ = nullptr;
  QPushButton* button_cancel_ = nullptr;
  std::function<void()> on_ok_;
  map::TKorNetwork* network_ = nullptr;
  device::TChanManager* channels_ = nullptr;
  controls::TXiPanel* background_ = nullptr;
  std::uint8_t edited_kind_ = 1;
  bool record_read_ = false;
  std::string read_serial_;
  std::vector<TLiveChannel> live_;
  // The identity the channels were activated on, for their release.
  std::unique_ptr<device::TDeviceID> live_identity_;
  app::TTimer* live_timer_ = nullptr;
  std::function<void(bool)> after_poll_;
  QComboBox* combo_table_size_ = nullptr;
  controls::TStringGrid* string_grid_ = nullptr;
  int table_size_ = kTablePairs;
  std::array<QString, kTablePairs> table_inputs_;
  std::array<QString, kTablePairs> table_outputs_;
};

}  // namespace dialogs
