#pragma once

#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QWidget;

namespace app {
class TFormMsg;
}
namespace controls {
class TLMDLabel;
}

namespace dialogs {

class TFormFeatureSelect;

// The state of one feature row: the check box (0 or 1) and the switch
// input's item index (0 "Switch Input 1", 1 "Switch Input 2", -1 none).
struct TFeatureState {
  std::uint8_t Enabled = 0;
  std::int32_t SwitchInput = -1;
};

// Modules a row is written to.
enum TFeatureModules : std::uint8_t {
  kFeaturePrimary = 1u << 0,
  kFeatureSecondary = 1u << 1,
  kFeatureIgnition = 1u << 2,
};

// One feature row: its name, an On/Off check box, a switch input combo box
// and a Configure button, created on the given parent and freed with the
// row.
class TUserFeature {
 public:
  static constexpr const char* kSelectText = "(Select)";
  static constexpr const char* kNoSwitchText = "No Switch Required";

  TUserFeature(QWidget* parent, const QString& name, std::uint8_t modules,
               std::function<void(TUserFeature&)> on_check_changed, std::function<void()> on_configure,
               bool has_switch_input);
  ~TUserFeature();
  TUserFeature(const TUserFeature&) = delete;
  TUserFeature& operator=(const TUserFeature&) = delete;

  // The four controls placed from left x, top y.
  void SetPosition(int x, int y);
  // The controls' state, kept as the row's state.
  TFeatureState GetState();
  // Ticks the check box as Enabled says (which runs OnCheckChanged when it
  // changes), then, for a row with a switch input, selects the input or
  // shows "(Select)".
  void SetState(const TFeatureState& state);
  bool IsChecked() const;
  void SetChecked(bool checked);
  bool HasSwitchInput() const { return has_switch_input_; }

  void CheckBoxChange();
  void ConfigureClick();

  QPointer<controls::TLMDLabel> Label;
  QPointer<QCheckBox> CheckBox;
  QPointer<QComboBox> ComboBox;
  QPointer<QPushButton> ButtonConfigure;
  const QString Name;
  TFeatureState State;
  std::function<void()> OnConfigure;
  std::function<void(TUserFeature&)> OnCheckChanged;
  const std::uint8_t Modules;

 private:
  const bool has_switch_input_;
};

// A group of rows in display order; rows are found by name (the first of
// that name). Operations on a missing name do nothing and read as false or
// nothing.
class TUserFeatures {
 public:
  TUserFeature& Add(QWidget* parent, const QString& name, std::uint8_t modules,
                    std::function<void(TUserFeature&)> on_check_changed, std::function<void()> on_configure,
                    bool has_switch_input);
  TUserFeature* Find(const QString& name) const;
  // Row i at left, top + 25 i.
  void Arrange(int left, int top);
  TFeatureState GetState(const QString& name) const;
  void SetState(const QString& name, const TFeatureState& state);
  bool IsChecked(const QString& name) const;
  void SetChecked(const QString& name, bool checked);
  int Count() const { return static_cast<int>(Items.size()); }

  static constexpr int kRowPitch = 25;
  std::vector<std::unique_ptr<TUserFeature>> Items;
};

// A copy of one module's feature record, taken while the dialog is open,
// with the serial number of the module it came from.
class TDeviceFeatureCache {
 public:
  // Drops the old copy; keeps a copy of `record` when given one.
  void Store(const device::TFeatureConfig* record, const std::string& serial = {});
  void Clear() { Store(nullptr); }
  device::TFeatureConfig* Feature() const { return feature_.get(); }
  const std::string& Serial() const { return serial_; }

 private:
  std::unique_ptr<device::TFeatureConfig> feature_;
  std::string serial_;
};

// The caches of the primary (kind 1), secondary (2) and ignition module (3).
class TDeviceFeatureCaches {
 public:
  // nullptr for any other kind.
  TDeviceFeatureCache* Get(std::uint8_t kind);

 private:
  std::array<TDeviceFeatureCache, 3> caches_;
};

// "Feature Selections": the optional features of the primary module (and
// of the ignition module, when it is a network member) turned on or off,
// each with the switch input that operates it, and their own dialogs one
// Configure button away. The rows are read when the dialog opens; OK checks
// them and writes every row back to every module it applies to: the row's
// own record (where it has one) first, then the module's feature record.
class TFormFeatureSelect : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 480;
  static constexpr const char* kLoadingText = "Loading Features...";
  static constexpr const char* kApplyingText = "Applying Settings...";

  // A feature dialog opened by a Configure button, with this dialog as its
  // owner. Registered by row name ("Quick Shifter", "Accel Pump",
  // "Startup Fuel", "Auto Tune", "Launch Control", "Speed Limiter"); a row
  // without one has its Configure button disabled.
  using TFeatureDialogOpener = std::function<void(TFormFeatureSelect& owner)>;
  static void RegisterFeatureDialog(const QString& row_name, TFeatureDialogOpener opener);
  static bool HasFeatureDialog(const QString& row_name);

  // owner: nullptr, the application.
  TFormFeatureSelect(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormFeatureSelect() override;

  void ArrangeRows();
  void LoadFeatures();
  void ClearFeatureCaches();
  std::int32_t ReadFeatureState(map::TKorNetworkDevice* slot, const QString& name, TFeatureState& state);
  void FeatureCheckChanged(TUserFeature& row);
  bool ValidateSelections();
  bool CheckSwitchInputs(TUserFeatures& group);
  void ShowSwitchConflict(const QString& first, const QString& second, int input_index);
  void ApplyFeatures();
  void ApplyFeature(TUserFeature& row, const TFeatureState& state);
  // False when the row could not be written to that module as a whole.
  bool WriteFeatureState(map::TKorNetworkDevice* slot, const QString& name, const TFeatureState& state);
  bool IsAutoTuneChecked() const;
  bool IsMapSwitchChecked() const;
  void ButtonOKClick();

  void ConfigureQuickShift();
  void ConfigureAccelPump();
  void ConfigureStartFuel();
  void ConfigureAutoTune();
  void ConfigureLaunchControl();
  void ConfigureSpeedLimiter();
  // The auto tune dialog's sensor count handler: passes the call on to
  // OnSensorCountChanged when the opener installed one.
  void OnO2SensorsChanged(QDialog& auto_tune);

  TUserFeatures PrimaryFeatures;
  std::unique_ptr<TUserFeatures> IgnitionFeatures;
  std::function<void(QDialog& auto_tune)> OnSensorCountChanged;
  bool AutoTuneEnabled = false;
  bool MapSwitchEnabled = false;
  bool Done = false;
  TDeviceFeatureCaches FeatureCaches;

  // The rows and modules the last OK could not write, as the warning names
  // them ("Rev Hytra (Secondary Module)").
  const QStringList& FailedWrites() const { return failed_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct THeader {
    controls::TLMDLabel* title = nullptr;
    std::array<controls::TLMDLabel*, 4> columns{};
    QWidget* line = nullptr;
    QWidget* box = nullptr;
    void SetVisible(bool visible);
  };
  THeader MakeHeader(const char* suffix, const QString& title);
  void PlaceHeader(THeader& header, int box_top, int box_height);
  void AddRows(TUserFeatures& group, bool ignition);
  void RunFeatureDialog(const QString& row_name);
  map::TKorNetworkDevice* Slot(std::uint8_t kind) const;
  // The cached feature record of the slot's module, read when there is
  // none; nullptr when it cannot be had or the slot now names another
  // module than the one cached.
  device::TFeatureConfig* CachedFeature(map::TKorNetworkDevice* slot, device::TKor5& driver);

  std::unique_ptr<app::TFormMsg> notice_;
  THeader primary_header_;
  THeader ignition_header_;
  QStringList failed_;
};

}  // namespace dialogs
