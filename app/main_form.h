#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "platform/color.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QTreeWidget;

namespace controls {
class TLMDPanelFill;
class TZOgaloLED;
}

namespace device {
class TChanManager;
class TDevManager;
}
namespace map {
class TKorMap;
class TKorTableData;
class TKorMapManager;
class TKorNetwork;
}

namespace app {

class TAction;
class TCellTraceManager;
class TChannelWatch;
class TGaugeManager;
class TKorNotesManager;
class TKorStringGridManager;
class TMapBackup;
class TMapTools;
class TMapTreeViewManager;
class TNetworkMenu;
class TOvStringGrid;
class TBoundButton;
class TMenuItem;
class TSWSettings;
class TStatusBar;
class TTimer;
class TTranslate;
class TSplitter;

// What the auto tune dialog offers when the user confirms a changed number
// of O2 sensors: its new 15-byte wideband record, and the flag the main
// window sets when the dialog must not write it.
class TAutoTuneSensorDialog {
 public:
  virtual ~TAutoTuneSensorDialog() = default;
  virtual std::array<std::uint8_t, 15> GetO2SensorRecord() const = 0;
  bool AbortApply = false;
};

// The main window of Merrow and the owner of the program's long-lived
// objects: the translator, the device manager and the settings. It builds
// the menus and actions, lays out its panels, restores its placement and
// language at start, frees the splash window when first shown, starts a
// discovery pass every second and stores its placement when it goes.
class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr double kDefaultGaugeShare = 0.64;
  static constexpr int kMinimumGaugeWidth = 150;

  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  static QString Caption();

  TStatusBar* StatusBar() const { return status_bar_; }
  TTranslate* Translator() const { return translate_.get(); }
  TSWSettings* Settings() const { return settings_.get(); }
  device::TDevManager* DevManager() const { return dev_manager_.get(); }
  device::TChanManager* ChanManager() const { return chan_manager_.get(); }
  map::TKorMap* DisplayedMap() const { return displayed_map_.get(); }
  map::TKorNetwork* Network() const { return network_.get(); }
  TMapTreeViewManager* TreeManager() const { return tree_manager_.get(); }
  TKorStringGridManager* GridManager() const { return grid_manager_.get(); }
  TMapTools* MapTools() const { return map_tools_.get(); }
  TNetworkMenu* NetworkMenu() const { return network_menu_.get(); }
  map::TKorMapManager* MapManager() const { return map_manager_.get(); }
  // Replaces the map manager (tests use one whose file writer fails).
  void SetMapManager(std::unique_ptr<map::TKorMapManager> manager);
  double GaugeShare() const { return gauge_share_; }

  void RestoreSettings();
  void ApplySettings();
  void TranslateCaptions();
  void SetNotesVisible(bool shown);
  void OnLanguageChanged();
  void FormResize();
  void SplitterRightMoved();

  // Status bar, progress and lamps.
  static constexpr std::uint32_t kLedOffColor = 4276545;
  void SetStatusText(const QString& text);
  void ShowProgressText(const QString& text, double percent);
  // Module i of n, item j of m: the share of the whole transfer done, in %.
  static double TransferPercent(int i, int n, int m, int j);
  void SetProgress(double percent);
  double Progress() const { return progress_; }
  void OnSendMapProgress(int i, int n, int m, int j);
  void OnReceiveMapProgress(int i, int n, int m, int j);
  void StatusBarDrawPanel(QPainter& painter, int panel, const QRect& rect);
  // trunc(w * a + (1 - w) * b) per channel, w at most 1; system colours
  // resolved first.
  static platform::TColor BlendColors(double weight, platform::TColor a, platform::TColor b);
  static void SetLed(controls::TZOgaloLED* led, platform::TColor color, bool on);
  void TimerChannelWatchTimer();
  void TimerErrorLightTimer();

  // Module and network changes.
  void OnDeviceListChanged(void* sender);
  void OnNetworkDeviceConnected(std::uint8_t kind);
  void OnNetworkDeviceDisconnected(std::uint8_t kind);
  void OnNetworkConnectedChanged();
  void OnNetworkDeviceChanged(std::uint8_t kind);
  void OnNetworkMenuChanged();
  void OnTableShown();
  // The map tools changed their map: it becomes the displayed map.
  void OnMapToolsMapChanged(TMapTools* tools);

  // The displayed map and the device map; receiving and sending maps and
  // tables. Every map handed in stays the caller's.
  map::TKorMap* DeviceMap() const { return device_map_.get(); }
  void SetDisplayedMap(const map::TKorMap* map);
  void SetDeviceMap(const map::TKorMap* map);
  // After a table went to or came from the modules: the device map's copy
  // of that table takes its cells, so that it stays what the modules hold.
  void UpdateDeviceMapTable(const map::TKorMap& from, map::TKorTableData* table);
  void SetO2SensorRecord(const std::array<std::uint8_t, 15>& record);
  std::array<std::uint8_t, 15> O2SensorRecord() const;
  void ShowMap(map::TKorMap* map);
  void CloseMap();
  void StoreNotesInPositions();
  std::unique_ptr<map::TKorMap> ReceiveMapFromDevice();
  void EnsureDeviceMap();
  // Sends a copy of the map; on success both maps become that copy.
  int SendMapToDevice(const map::TKorMap& map);
  void ChangeAutoTuneSensorCount(TAutoTuneSensorDialog* dialog);
  // Checks that prepare a map for sending.
  bool CheckMapModelNumber(const map::TKorMap& map);
  bool CheckAutoTuneCompatibility(map::TKorMap& map, bool& changed);
  void StripExtraMapPositions(bool& changed);
  // The map to send or none; a map other than M is a new one, handed over
  // in `made`.
  map::TKorMap* CheckSecondaryModuleTables(map::TKorMap* m, const map::TKorMap* d, bool& changed,
                                           std::unique_ptr<map::TKorMap>& made);
  map::TKorMap* PrepareMapForSend(map::TKorMap* map, bool& changed, std::unique_ptr<map::TKorMap>& made);
  int AskTargetPosition();
  // Closes the grid's editor and clears the views before the displayed
  // map is changed in place or freed, so that none keeps a freed table.
  void ReleaseMapViews();
  // Whether a map operation (a transfer with its checks) is running.
  bool MapOperationRunning() const { return map_operation_depth_ > 0; }
  // Runs a step as a map operation (the network menu's search, removal and
  // synchronisation).
  void RunMapOperation(const std::function<void()>& step);
  void CheckAutoTuneFeature();
  void CheckMapSwitchFeature();
  void CheckBrenmarkECMData();
  void SetAutoTuneFeature(bool v);
  void SetMapSwitchFeature(bool v);
  void SetBrenmarkECMDataVisible(bool v);
  void SetNetworkConnected(bool v);
  void UpdateFeatureActions();
  void SetUpdateFirmwareEnabled(bool v);
  void SetDeviceInformationEnabled(bool v);
  void SetDeviceErrorInformationEnabled(bool v);
  void SetTableActionsEnabled(bool v);
  void SetSendMapEnabled(bool v);
  void SetSaveMapEnabled(bool v);
  void EnableMapActions();

  bool NetworkConnected() const { return network_connected_; }
  bool AutoTuneFeature() const { return auto_tune_feature_; }
  bool MapSwitchFeature() const { return map_switch_feature_; }
  bool BrenmarkECMDataShown() const { return brenmark_shown_; }
  TChannelWatch* ChannelWatch() const { return channel_watch_.get(); }
  TGaugeManager* GaugeManager() const { return gauge_manager_.get(); }
  // The hardware-group flags the last device-list change found for the
  // firmware update dialog.
  bool FirmwareGroupFirst() const { return firmware_group_first_; }
  bool FirmwareGroupSecond() const { return firmware_group_second_; }

  // Map files, recent files and the map folders.
  // A map read from a ".zvm", ".bxm" or ".vtm" file, or imported from an
  // ".ovm" file (extension case ignored); nullptr for any other file or a
  // failure. A map that results goes to the recent files.
  std::unique_ptr<map::TKorMap> OpenMapFile(const QString& path);
  std::unique_ptr<map::TKorMap> ImportOVMFile(const QString& path);
  // Saves that position of the displayed map as a one-position file,
  // asking for the name: 0 when saved, -1 when cancelled, refused or failed.
  int SaveMapFile(std::uint32_t position);
  // The position to save: 0, or -1 when the user cancelled the chooser.
  int AskSavePosition(std::uint32_t& position);
  void BuildRecentFilesMenu();
  void RecentFileClick(QAction* item);
  void ClearRecentFilesClick();
  // The path made absolute against the current folder and cleaned; links
  // are kept. Left unchanged when that fails.
  static void ExpandShellPath(QString& path);
  // Offers to copy the old map folders into "Copied Maps" while it is empty.
  void MigrateDefaultMapFolder();
  QString CommandLineMapFile() const { return command_line_map_file_; }
  // A backup of the map (one file per position); a failure is shown in one
  // error box naming what could not be written, and the caller goes on.
  // 0 when written, -1 when not.
  int BackupMap(const map::TKorMap& map);
  TMapBackup* MapBackup() const { return map_backup_.get(); }
  TKorNotesManager* NotesManager() const { return notes_manager_.get(); }
  // The newest firmware update dialog (made by its registered opener on each
  // device-list change); older ones are freed once they no longer show.
  void SetUpdateFirmwareForm(QDialog* form);
  QDialog* UpdateFirmwareForm() const { return update_firmware_form_; }
  // An update runs: a close request waits for its end.
  void SetUpdateRunning(bool running);
  bool UpdateRunning() const { return update_running_; }

  // Handlers of the actions and the items without one.
  void ActionGetMapExecute();
  void ActionSendMapExecute();
  void ActionGetTableExecute();
  void ActionSetTableExecute();
  void ActionOpenMapExecute();
  void ActionImportOVMExecute();
  void ActionSaveMapExecute();
  void ActionCloseMapExecute();
  void MenuExitClick();
  void ActionToggleShowNotesExecute();
  void ActionExpandTreeViewExecute();
  void ActionCollapseTreeViewExecute();
  void ActionDeviceInformationExecute();
  void ActionDeviceErrorInformationExecute();
  void ActionEnvironmentOptionsExecute();
  void ActionAboutExecute();
  void ActionAdvanceDemoteMapExecute();
  void ActionCalibrateTPSExecute();
  void ActionCalibrateSpeedExecute();
  void ActionCalibrateGearExecute();
  void ActionConfigureFeaturesExecute();
  void ActionConfigureEngineTempExecute();
  void ActionConfigurePressureExecute();
  void ActionConfigureAdjustmentsExecute();
  void ActionConfigureMapSwitchExecute();
  void ActionConfigureQuickShiftExecute();
  void ActionConfigureAccelPumpExecute();
  void ActionConfigureStartFuelExecute();
  void ActionConfigureAutoTuneExecute();
  void ActionConfigureLaunchControlExecute();
  void ActionConfigureSpeedLimitExecute();
  void ActionConfigureJ1850Execute();
  void ActionConfigureO2Execute();
  void MenuUpdateFirmwareClick();
  void ActionSynchronizeDevicesExecute();
  void ActionHelpExecute();
  void ActionWhatsNewExecute();
  // The table grid's clipboard and trim actions and its popup menu.
  void ActionTableSelectAllExecute();
  void ActionTableCopyExecute();
  void ActionTablePasteExecute();
  void ActionTablePasteApplyExecute();
  void ActionClearSelectedAutoTuneTrimsExecute();
  void ActionAcceptSelectedAutoTuneTrimsExecute();
  void PopupMenuTablePopup();
  // Adds one pasted value into the shown table's cell (x, y).
  void PasteAddInCell(int x, int y, const QString& text);
  TCellTraceManager* CellTraceManager() const { return cell_trace_manager_.get(); }
  // A double click on the logo plays the "YEEHA" wave.
  void ImageLogoDblClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreatePanels();
  void CreateTimers();
  TAction* AddAction(const char* name, const char* caption, std::initializer_list<QKeySequence> shortcuts,
                     void (TFormMain::*handler)(), const char* gate_menu = nullptr);
  TMenuItem* AddItem(QMenu* menu, const char* name, TAction* action, const char* own_caption = nullptr);
  QMenu* AddMenu(QMenu* parent, const char* name, const char* caption);
  void SetCaption(const char* name, const QString& english);
  void FormShow();
  void MainPanelLeftResize();
  void PanelOrvellResize();
  void PanelGaugesResize();
  void TimerEnumerateTimer();
  void StorePlacement();
  void CreateLamps();
  // The table grid's actions, its popup menu and their helpers.
  void CreateTableActions();
  void CreateTablePopup(QMenu* popup);
  TOvStringGrid* TableGrid() const;
  // Whether the table actions act: the grid has the keyboard focus, or the
  // entry was chosen from the grid's own popup menu.
  bool TableGridFocused() const;
  // Places the clipboard's fields as a paste does; each call gets the grid
  // cell and the field.
  void ForEachPastedField(const QString& text, const std::function<void(int col, int row, const QString&)>& cell);
  void SetMenuEnabled(const char* name, bool enabled);
  // Helpers of the map operations.
  // Around an in-place change of a map: the views let go of the displayed
  // map before, and show it again after.
  void BeforeMapChange(map::TKorMap& map);
  void AfterMapChange(map::TKorMap& map);
  void InstallTransferProgress();
  // Ignition tables for the module that drives the ignition outputs, at the
  // end of Get Map and Send Map.
  void EnsureIgnitionTables();
  // The notes area shows the names of the displayed map's first two
  // positions.
  void ShowNotes();
  // Map files: the command line, and the first show's steps.
  void ReadCommandLine();
  void OpenCommandLineMapFile();
  // The documents folder's "Korvane 5" (or a folder below it), created
  // when missing; empty when the documents folder is unknown or the folder
  // cannot be made.
  static QString ProductFolder(const QString& below = {});
  void AddRecentFile(const QString& path);
  void OpenMapFileAction(bool import);
  // The displayed map from a reference, shown: the forms the map files use.
  void SetDisplayedMap(const map::TKorMap& map) { SetDisplayedMap(&map); }
  void ShowMap() { ShowMap(displayed_map_.get()); }

  std::unique_ptr<TTranslate> translate_;
  std::unique_ptr<device::TDevManager> dev_manager_;
  std::unique_ptr<device::TChanManager> chan_manager_;
  std::unique_ptr<map::TKorMap> displayed_map_;
  std::unique_ptr<map::TKorMap> device_map_;
  std::unique_ptr<TSWSettings> settings_;
  std::unique_ptr<TMapTreeViewManager> tree_manager_;
  std::unique_ptr<TKorStringGridManager> grid_manager_;
  std::unique_ptr<map::TKorMapManager> map_manager_;
  std::unique_ptr<map::TKorNetwork> network_;
  std::unique_ptr<TMapBackup> map_backup_;
  std::unique_ptr<TGaugeManager> gauge_manager_;
  std::unique_ptr<TKorNotesManager> notes_manager_;
  std::unique_ptr<TCellTraceManager> cell_trace_manager_;
  std::unique_ptr<TMapTools> map_tools_;
  std::unique_ptr<TNetworkMenu> network_menu_;
  std::unique_ptr<TChannelWatch> channel_watch_;
  double gauge_share_ = kDefaultGaugeShare;
  QString command_line_map_file_;

  QWidget* central_ = nullptr;
  QWidget* main_panel_left_ = nullptr;
  QWidget* main_panel_right_ = nullptr;
  QWidget* panel_gauges_ = nullptr;
  QWidget* panel_orvell_ = nullptr;
  controls::TLMDPanelFill* lamp_strip_ = nullptr;
  TSplitter* splitter_right_ = nullptr;
  QWidget* panel_table_title_ = nullptr;
  QLabel* label_table_title_ = nullptr;
  QWidget* table_ = nullptr;
  QTreeWidget* tree_view_ = nullptr;
  TStatusBar* status_bar_ = nullptr;
  TTimer* timer_enumerate_ = nullptr;
  TTimer* timer_channel_watch_ = nullptr;
  TTimer* timer1_ = nullptr;
  TTimer* timer2_ = nullptr;
  TTimer* timer_error_light_ = nullptr;
  controls::TLMDPanelFill* lamp_strip_inner_ = nullptr;
  controls::TZOgaloLED* led_auto_tune_ = nullptr;
  controls::TZOgaloLED* led_power_ = nullptr;
  controls::TZOgaloLED* led_device_error_ = nullptr;

  // A map operation: no discovery pass starts and the messages of the
  // worker threads wait until it ends.
  class TMapOperation;
  int map_operation_depth_ = 0;
  std::array<std::uint8_t, 15> o2_sensor_record_{};
  mutable std::recursive_mutex critical_section_;  // guards the O2 sensor record

  double progress_ = 0;
  bool device_error_ = false;
  std::int32_t error_light_ticks_ = 0;
  bool network_connected_ = false;
  bool auto_tune_feature_ = false;
  bool map_switch_feature_ = false;
  bool brenmark_shown_ = false;
  bool update_firmware_enabled_ = false;
  bool device_information_enabled_ = false;
  bool device_error_information_enabled_ = false;
  bool table_transfer_enabled_ = false;
  bool send_map_enabled_ = false;
  bool save_map_enabled_ = false;
  bool firmware_group_first_ = false;
  bool firmware_group_second_ = false;
  QPointer<QDialog> update_firmware_form_;
  std::vector<QPointer<QDialog>> old_update_firmware_forms_;
  bool update_running_ = false;
  bool close_pending_ = false;

  bool shown_ = false;
  bool placement_stored_ = false;
  bool table_popup_from_grid_ = false;
};

}  // namespace app
