/*
 * Builds the main window and drives it: panels, actions, menus and timers are made first, then the
 * device manager, channel manager, network and the managers of the tree, grid, gauges, notes and
 * cell trace, which the window wires together through callbacks. Actions and menus are found again
 * by object name, so the names given in CreateActions and CreateMenus are the keys that every
 * later enable, caption and visibility change uses. Device-list and network callbacks, run through
 * RunGuarded, turn the state of the connected modules into enabled menus, lamps and status-bar
 * texts. Timers poll for devices and for the error count, and FormResize lays every area out again
 * from the central widget's size.
 */
#include "app/main_form.h"

#include "app/form_openers.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <optional>

#include "app/about_form.h"
#include "app/cell_trace_manager.h"
#include "app/device_information_form.h"
#include "app/error_information_form.h"
#include "app/file_info.h"
#include "app/gauge_manager.h"
#include "app/kor_gauges.h"
#include "app/kor_notes_manager.h"
#include "app/kor_string_grid_manager.h"
#include "app/logo_pictures.h"
#include "app/main_image_list.h"
#include "app/main_table.h"
#include "app/map_backup.h"
#include "app/map_tools.h"
#include "app/map_tree_view_manager.h"
#include "app/network_menu.h"
#include "app/services/channel_watch.h"
#include "controls/xi_panel.h"
#include "app/merrow_entry.h"
#include "app/services/handler_guard.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "app/services/window_parts.h"
#include "app/sound_sink.h"
#include "app/splash_form.h"
#include "app/splitter.h"
#include "app/status_bar.h"
#include "controls/lmd_panel_fill.h"
#include "controls/zo_galo_led.h"
#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_config_records.h"
#include "device/records/kor5_records.h"
#include "device/live/channel_manager.h"
#include "map/map.h"
#include "map/map_manager.h"
#include "map/network.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/qt_color.h"
#include "platform/qt/shell_service.h"

namespace app {
namespace {

// The window's design size. The constructor sizes the window to it, adding the menu bar's height
// so that the central area gets the full design height.
constexpr int kDesignWidth = 997;
constexpr int kDesignHeight = 618;
// Left edge and top of the table grid, shared by CreatePanels and FormResize. The table title
// panel uses the same left edge.
constexpr int kTableLeft = 240;
constexpr int kTableTop = 32;

}  // namespace

// Fixed title text, then the program version, with a marker added when SimulatedModules() is true.
QString TFormMain::Caption() {
  QString caption = QStringLiteral("Orvell - Korvane V") + QStringLiteral(" - ") + TFileInfo::ProgramVersion();
  if (SimulatedModules()) caption += QStringLiteral(" (simulated modules)");
  return caption;
}

// Order matters here. CreatePanels comes first because CreateMenus attaches popups to tree_view_
// and table_ and places the buttons on main_panel_left_.
TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FormMain"));
  setMinimumSize(600, 500);

  // 1. Panels, pictures and the status bar.
  CreatePanels();
  CreateActions();
  // Every menu item and button looks up its action by the name CreateActions gave it, so the
  // actions must exist by now.
  CreateMenus();
  CreateTimers();

  // 3. Caption; 4. gauge share.
  setWindowTitle(Caption());
  // The gauge column's starting share of the right panel. SplitterRightMoved later replaces it
  // with the share the user drags to.
  gauge_share_ = kDefaultGaugeShare;

  // 5. The translator, with the caption refresh.
  translate_ = std::make_unique<TTranslate>();
  // Each language change re-applies every caption the window owns through TranslateCaptions.
  translate_->OnLanguageChanged = [this](TTranslate&) { OnLanguageChanged(); };
  // Registers the translator program-wide. The destructor clears this registration before it frees
  // the translator.
  SetProgramTranslator(translate_.get());

  // 6. The device manager and the first discovery pass.
  // The window subscribes first, so it hears of a change before the
  // channel manager and the network.
  dev_manager_ = std::make_unique<device::TDevManager>();
  // Bound to this window. The destructor removes the same binding before any member is freed.
  dev_manager_->AddNotifyEvent(device::TNotifyEvent::Bind<&TFormMain::OnDeviceListChanged>(this));
  // The first enumeration happens here. TimerEnumerateTimer repeats it later, whenever no
  // enumeration or disconnect is already under way.
  dev_manager_->Enumerate();

  // 7. The channel manager, one channel set per module.
  chan_manager_ = std::make_unique<device::TChanManager>(dev_manager_.get(), device::TChannelIdentityMode::kModule);

  // 8. The empty displayed map; 9. the settings.
  displayed_map_ = std::make_unique<map::TKorMap>();
  settings_ = std::make_unique<TSWSettings>();
  // Program-wide settings pointer, cleared in the destructor before settings_ is reset.
  SetProgramSettings(settings_.get());

  // 10 to 16. The managers of the window's areas.
  tree_manager_ = std::make_unique<TMapTreeViewManager>(tree_view_);
  tree_manager_->SetImages(CreateMainImageList());
  tree_manager_->SetMapImageIndex(18);
  tree_manager_->SetGroupImageIndex(21);
  tree_manager_->ShowIntegrator = false;
  tree_manager_->SetTreeColor(platform::TColor::FromValue(1776411));
  // table_ is cast to a string grid panel. The grid manager also takes the settings and the tree
  // manager, so both must exist first.
  grid_manager_ = std::make_unique<TKorStringGridManager>(qobject_cast<TStringGridPanel*>(table_), settings_.get(),
                                                          tree_manager_.get());
  grid_manager_->SetTitleLabel(label_table_title_);
  grid_manager_->Clear();
  map_manager_ = std::make_unique<map::TKorMapManager>();
  // 12. The module network, with the window's slot and network handlers.
  network_ = std::make_unique<map::TKorNetwork>(dev_manager_.get());
  // Each network callback runs its handler through RunGuarded, like the window's other event
  // handlers.
  network_->SetOnDeviceConnect([this](std::uint8_t kind) { RunGuarded([&] { OnNetworkDeviceConnected(kind); }); });
  network_->SetOnDeviceDisconnect([this](std::uint8_t kind, map::TKorNetworkDevice*) {
    RunGuarded([&] { OnNetworkDeviceDisconnected(kind); });
  });
  network_->OnChange = [this](map::TKorNetwork*) { RunGuarded([&] { OnNetworkConnectedChanged(); }); };
  // Takes the network and the map manager, so it is made after both.
  map_backup_ = std::make_unique<TMapBackup>(network_.get(), map_manager_.get());
  // 14. The gauge manager, with the gauge column and its logo panel.
  gauge_manager_ = std::make_unique<TGaugeManager>(settings_.get(), panel_orvell_, panel_gauges_, chan_manager_.get(),
                                                   network_.get());
  // The notes sit on the central widget. FormResize places them below the table.
  notes_manager_ = std::make_unique<TKorNotesManager>(central_);
  cell_trace_manager_ = std::make_unique<TCellTraceManager>(chan_manager_.get(), qobject_cast<TStringGridPanel*>(table_),
                                                            grid_manager_.get(), tree_manager_.get(), network_.get());
  // When the cell trace shows a table, the table transfer actions are re-evaluated.
  // SetTableActionsEnabled(true) still applies its own conditions.
  cell_trace_manager_->OnTableShown = [this](void*) { RunGuarded([this] { OnTableShown(); }); };

  // 17. No network yet.
  SetNetworkConnected(false);
  // The status bar paints its owner-drawn panel by calling StatusBarDrawPanel, which draws the
  // progress bar from progress_.
  status_bar_->SetOnDrawPanel(
      [this](QPainter& painter, int index, const QRect& rect) { StatusBarDrawPanel(painter, index, rect); });

  // 18, 19. Layout and the device count.
  resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height());
  FormResize();
  status_bar_->SetPanelText(0, translate_->TranslateText(QStringLiteral("No Devices Connected")));

  // 20. Placement, notes, language.
  RestoreSettings();

  // 21. What waits for a module, a network or a map.
  for (const char* name : {"MenuManageNetwork", "MenuCalibrate", "MenuConfigure", "MenuUpdateFirmware"}) {
    if (auto* menu = findChild<QMenu*>(QString::fromLatin1(name))) {
      menu->menuAction()->setEnabled(false);
    } else if (auto* item = findChild<QAction*>(QString::fromLatin1(name))) {
      item->setEnabled(false);
    }
  }
  for (const char* name : {"ActionGetMap", "ActionSendMap", "ActionSaveMap", "ActionCloseMap", "ActionGetTable",
                           "ActionSetTable", "ActionDeviceInformation", "ActionDeviceErrorInformation"}) {
    // These actions were created in CreateActions, so findChild is expected to find each one. The
    // network, map and device-list handlers enable them later.
    findChild<TAction*>(QString::fromLatin1(name))->setEnabled(false);
  }
  // Stays hidden until the primary module's system configuration check shows the item.
  findChild<TMenuItem*>(QStringLiteral("MenuBrenmarkECMData"))->setVisible(false);

  // 22 to 24. The map tools menu, the network menu, the channel watch.
  map_tools_ = std::make_unique<TMapTools>(this, findChild<QMenu*>(QStringLiteral("MenuMapTools")), network_.get(),
                                           chan_manager_.get());
  map_tools_->OnMapChanged = [this](TMapTools* tools) { OnMapToolsMapChanged(tools); };
  // A tool works on the map with the typed value in it: showing the map
  // again afterwards would otherwise store the grid's older texts over what
  // the tool changed.
  map_tools_->OnToolChosen = [this](TMapTools*) { grid_manager_->CloseEditor(); };
  map_tools_->SetMap(displayed_map_.get());
  network_menu_ = std::make_unique<TNetworkMenu>(this, findChild<QMenu*>(QStringLiteral("MenuManageNetwork")),
                                                 network_.get());
  // A change in the network menu re-reads which configure actions apply, through
  // UpdateFeatureActions.
  network_menu_->OnChange = [this](TNetworkMenu*) { RunGuarded([this] { OnNetworkMenuChanged(); }); };
  // Reads device, network and channel state for TimerChannelWatchTimer, which fills in the error
  // count and the lamps.
  channel_watch_ = std::make_unique<TChannelWatch>(dev_manager_.get(), network_.get(), chan_manager_.get());

  // 26. A map file named on the command line.
  ReadCommandLine();

  // 28. Features the module has not yet reported.
  for (const char* name : {"ActionConfigureMapSwitch", "ActionConfigureQuickShift", "ActionConfigureAccelPump",
                           "ActionConfigureStartFuel", "ActionConfigureAutoTune", "ActionConfigureLaunchControl",
                           "ActionConfigureSpeedLimit"}) {
    // Each of these actions is both hidden and disabled. UpdateFeatureActions, which runs on
    // network changes, leaves them in the same state.
    auto* action = findChild<TAction*>(QString::fromLatin1(name));
    action->setEnabled(false);
    action->setVisible(false);
  }
}

// Callbacks are cut first and the timers stopped. The owners are then reset from the consumers
// inward, so nothing is freed while something still holding it can run.
TFormMain::~TFormMain() {
  // No device-list change reaches a window being taken apart.
  if (dev_manager_) dev_manager_->RemoveNotifyEvent(device::TNotifyEvent::Bind<&TFormMain::OnDeviceListChanged>(this));
  // Stopped so that no tick calls a handler on a member reset below.
  for (TTimer* timer : {timer_channel_watch_, timer_enumerate_, timer1_, timer2_, timer_error_light_}) timer->stop();
  // Written while settings_ still exists. StorePlacement writes only once, so a placement already
  // saved by closeEvent is not written again.
  StorePlacement();
  // The channel watch, the network menu, the map tools and the cell trace hold the network or the
  // channel manager, so they go first.
  channel_watch_.reset();
  network_menu_.reset();
  map_tools_.reset();
  cell_trace_manager_.reset();
  device_map_.reset();
  displayed_map_.reset();
  map_backup_.reset();
  // Reset after the map backup, which was given this network.
  network_.reset();
  notes_manager_.reset();
  grid_manager_.reset();
  tree_manager_.reset();
  map_manager_.reset();
  gauge_manager_.reset();
  // Cleared before the settings object is freed, so that no program-wide lookup sees a freed
  // pointer.
  SetProgramSettings(nullptr);
  settings_.reset();
  // Every live-data thread ends before the links they use.
  chan_manager_.reset();
  dev_manager_.reset();
  // Cleared before the translator it points to is freed.
  SetProgramTranslator(nullptr);
  translate_.reset();
}

// Creates a named action owned by the window. With no handler the action is returned bare, for a
// caller that sets its own execute handler. Otherwise the handler is called through the member
// pointer. When gate_menu is given, the handler runs only if that menu exists and is enabled, so a
// shortcut cannot get past a disabled menu.
TAction* TFormMain::AddAction(const char* name, const char* caption, std::initializer_list<QKeySequence> shortcuts,
                              void (TFormMain::*handler)(), const char* gate_menu) {
  auto* action = new TAction(this, QString::fromLatin1(name), QString::fromLatin1(caption), shortcuts);
  if (handler == nullptr) return action;
  action->SetOnExecute([this, handler, gate_menu] {
    // Calibration and configuration work on a connected network: from a
    // shortcut they run only while their menu is enabled.
    if (gate_menu != nullptr) {
      auto* menu = findChild<QMenu*>(QString::fromLatin1(gate_menu));
      // A missing gate menu blocks the command just as a disabled one does.
      if (menu == nullptr || !menu->menuAction()->isEnabled()) return;
    }
    (this->*handler)();
  });
  return action;
}

// Every action is keyed by its object name. The menus, the buttons, TranslateCaptions and the
// enable setters all find it again by that name, so a rename here must be matched everywhere. The
// calibrate and configure actions pass their menu as the gate.
void TFormMain::CreateActions() {
  using K = QKeySequence;
  AddAction("ActionGetMap", "Get Map", {K(Qt::Key_F7)}, &TFormMain::ActionGetMapExecute);
  AddAction("ActionSendMap", "Send Map", {K(Qt::CTRL | Qt::Key_Insert), K(Qt::Key_F5)},
            &TFormMain::ActionSendMapExecute);
  AddAction("ActionGetTable", "Get Table", {K(Qt::Key_F8)}, &TFormMain::ActionGetTableExecute);
  AddAction("ActionSetTable", "Send Table", {K(Qt::Key_Insert), K(Qt::Key_F6)}, &TFormMain::ActionSetTableExecute);
  AddAction("ActionOpenMap", "Open Map", {K(Qt::CTRL | Qt::Key_O)}, &TFormMain::ActionOpenMapExecute)
      ->SetHint(QStringLiteral("Open a KorV map from file (.zvm)"));
  AddAction("ActionImportOVM", "Import Kor3USB Map (.ovm)", {}, &TFormMain::ActionImportOVMExecute);
  AddAction("ActionSaveMap", "Save Map", {K(Qt::CTRL | Qt::Key_S)}, &TFormMain::ActionSaveMapExecute);
  AddAction("ActionCloseMap", "Close Map", {}, &TFormMain::ActionCloseMapExecute);
  AddAction("ActionToggleShowNotes", "Show Notes", {K(Qt::CTRL | Qt::Key_N)},
            &TFormMain::ActionToggleShowNotesExecute);
  AddAction("ActionExpandTreeView", "Expand All", {}, &TFormMain::ActionExpandTreeViewExecute);
  AddAction("ActionCollapseTreeView", "Collapse All", {}, &TFormMain::ActionCollapseTreeViewExecute);
  AddAction("ActionDeviceInformation", "Device Information", {K(Qt::CTRL | Qt::Key_I)},
            &TFormMain::ActionDeviceInformationExecute);
  AddAction("ActionDeviceErrorInformation", "Device Error Details", {},
            &TFormMain::ActionDeviceErrorInformationExecute);
  AddAction("ActionEnvironmentOptions", "Environment Options", {K(Qt::CTRL | Qt::Key_E)},
            &TFormMain::ActionEnvironmentOptionsExecute);
  AddAction("ActionAbout", "About...", {K(Qt::Key_F11)}, &TFormMain::ActionAboutExecute);
  AddAction("ActionAdvanceDemoteMap", "Advanced/Demote Map", {}, &TFormMain::ActionAdvanceDemoteMapExecute);
  AddAction("ActionCalibrateTPS", "Throttle Position", {K(Qt::CTRL | Qt::Key_T)},
            &TFormMain::ActionCalibrateTPSExecute, "MenuCalibrate");
  AddAction("ActionCalibrateSpeed", "Speed Input", {K(Qt::CTRL | Qt::ALT | Qt::Key_S)},
            &TFormMain::ActionCalibrateSpeedExecute, "MenuCalibrate");
  AddAction("ActionCalibrateGear", "Gear Position", {K(Qt::CTRL | Qt::Key_G)}, &TFormMain::ActionCalibrateGearExecute, "MenuCalibrate");
  AddAction("ActionConfigureFeatures", "Feature Enables and Input Selections", {K(Qt::CTRL | Qt::Key_F)},
            &TFormMain::ActionConfigureFeaturesExecute, "MenuConfigure");
  AddAction("ActionConfigureEngineTemp", "Engine Temperature", {K(Qt::CTRL | Qt::ALT | Qt::Key_E)},
            &TFormMain::ActionConfigureEngineTempExecute, "MenuConfigure");
  AddAction("ActionConfigurePressure", "Pressure Input", {K(Qt::CTRL | Qt::ALT | Qt::Key_P)},
            &TFormMain::ActionConfigurePressureExecute, "MenuConfigure");
  AddAction("ActionConfigureAdjustments", "In-Field Fuel Adjustments", {K(Qt::CTRL | Qt::ALT | Qt::Key_I)},
            &TFormMain::ActionConfigureAdjustmentsExecute, "MenuConfigure");
  AddAction("ActionConfigureMapSwitch", "Map Switch", {K(Qt::CTRL | Qt::ALT | Qt::Key_M)},
            &TFormMain::ActionConfigureMapSwitchExecute, "MenuConfigure");
  AddAction("ActionConfigureQuickShift", "Quick Shifter", {K(Qt::CTRL | Qt::ALT | Qt::Key_Q)},
            &TFormMain::ActionConfigureQuickShiftExecute, "MenuConfigure");
  AddAction("ActionConfigureAccelPump", "Accel Pump", {K(Qt::CTRL | Qt::ALT | Qt::Key_C)},
            &TFormMain::ActionConfigureAccelPumpExecute, "MenuConfigure");
  AddAction("ActionConfigureStartFuel", "Startup Fuel", {K(Qt::CTRL | Qt::ALT | Qt::Key_F)},
            &TFormMain::ActionConfigureStartFuelExecute, "MenuConfigure");
  AddAction("ActionConfigureAutoTune", "Auto Tune", {K(Qt::CTRL | Qt::ALT | Qt::Key_A)},
            &TFormMain::ActionConfigureAutoTuneExecute, "MenuConfigure");
  AddAction("ActionConfigureLaunchControl", "Launch Control", {K(Qt::CTRL | Qt::ALT | Qt::Key_L)},
            &TFormMain::ActionConfigureLaunchControlExecute, "MenuConfigure");
  AddAction("ActionConfigureSpeedLimit", "Speed Limiter", {K(Qt::CTRL | Qt::ALT | Qt::Key_Y)},
            &TFormMain::ActionConfigureSpeedLimitExecute, "MenuConfigure");
  AddAction("ActionConfigureJ1850", "Brenmark ECM Data", {K(Qt::CTRL | Qt::ALT | Qt::Key_J)},
            &TFormMain::ActionConfigureJ1850Execute, "MenuConfigure");
  AddAction("ActionConfigureO2", "Configure", {K(Qt::CTRL | Qt::ALT | Qt::Key_O)}, &TFormMain::ActionConfigureO2Execute);
  AddAction("ActionSynchronizeDevices", "Synchronize Devices", {}, &TFormMain::ActionSynchronizeDevicesExecute);
  AddAction("ActionHelp", "Help", {K(Qt::Key_F1)}, &TFormMain::ActionHelpExecute);
  AddAction("ActionWhatsNew", "What's New...", {}, &TFormMain::ActionWhatsNewExecute);
  // Ctrl+U belongs to one action only (a key claimed twice fires neither);
  // both Update Firmware items show it.
  AddAction("ActionUpdateFirmwareKey", "Update Firmware", {K(Qt::CTRL | Qt::Key_U)}, nullptr)
      ->SetOnExecute([this] {
        auto* menu_item = findChild<TMenuItem*>(QStringLiteral("MenuUpdateFirmware"));
        auto* quen = findChild<QMenu*>(QStringLiteral("MenuQuen"));
        // The key does something only while the tools update item is enabled or the MenuQuen menu
        // is shown, which are the two places the item appears.
        if (menu_item->isEnabled() || quen->menuAction()->isVisible()) MenuUpdateFirmwareClick();
      });
  CreateTableActions();
}

// A null parent puts the menu on the menu bar. SetMenuEnabled and SetCaption later look the menu
// up by its object name.
QMenu* TFormMain::AddMenu(QMenu* parent, const char* name, const char* caption) {
  QMenu* menu = parent != nullptr ? parent->addMenu(QString::fromLatin1(caption))
                                  : menuBar()->addMenu(QString::fromLatin1(caption));
  menu->setObjectName(QString::fromLatin1(name));
  return menu;
}

// A null own_caption passes an empty string to TMenuItem.
TMenuItem* TFormMain::AddItem(QMenu* menu, const char* name, TAction* action, const char* own_caption) {
  return new TMenuItem(menu, QString::fromLatin1(name), action,
                       own_caption != nullptr ? QString::fromLatin1(own_caption) : QString());
}

// Builds the menu bar, the tree and table popups, and the six buttons on the left panel. Items and
// buttons are bound to actions looked up by name.
void TFormMain::CreateMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  // Returns null for a name CreateActions did not create.
  const auto act = [this](const char* name) { return findChild<TAction*>(QString::fromLatin1(name)); };

  QMenu* file = AddMenu(nullptr, "MenuFile", "&File");
  AddItem(file, "MenuOpenMapFile", act("ActionOpenMap"));
  AddMenu(file, "MenuOpenRecent", "Open Recent");
  file->addSeparator();
  AddItem(file, "MenuImport", act("ActionImportOVM"));
  file->addSeparator();
  AddItem(file, "MenuSaveMapFile", act("ActionSaveMap"));
  file->addSeparator();
  AddItem(file, "MenuCloseMapFile", act("ActionCloseMap"), "Close Map File");
  (new TMenuItem(file, QStringLiteral("MenuExit"), QStringLiteral("&Exit")))->SetOnClick([this] { MenuExitClick(); });

  QMenu* view = AddMenu(nullptr, "MenuView", "&View");
  AddItem(view, "MenuDeviceInformation", act("ActionDeviceInformation"));
  AddItem(view, "MenuDeviceErrorInformation", act("ActionDeviceErrorInformation"), "Device &Error Details");
  AddItem(view, "MenuNotes", act("ActionToggleShowNotes"));

  QMenu* options = AddMenu(nullptr, "MenuOptions", "&Options");
  AddItem(options, "EnvironmentOptions1", act("ActionEnvironmentOptions"));

  // Left empty here. TMapTools fills it in the constructor.
  AddMenu(nullptr, "MenuMapTools", "&Map Tools");

  QMenu* tools = AddMenu(nullptr, "MenuKorvaneTools", "&Korvane Tools");
  QMenu* calibrate = AddMenu(tools, "MenuCalibrate", "C&alibrate");
  AddItem(calibrate, "ThrottlePosition1", act("ActionCalibrateTPS"));
  AddItem(calibrate, "Speed1", act("ActionCalibrateSpeed"));
  AddItem(calibrate, "GearPosition1", act("ActionCalibrateGear"));
  QMenu* configure = AddMenu(tools, "MenuConfigure", "C&onfigure");
  AddItem(configure, "InputSelection1", act("ActionConfigureFeatures"));
  configure->addSeparator();
  AddItem(configure, "EngineTemperature1", act("ActionConfigureEngineTemp"), "Engine Temperature Input");
  AddItem(configure, "PressureInput1", act("ActionConfigurePressure"));
  AddItem(configure, "MenuInFieldFuelAdjustments", act("ActionConfigureAdjustments"));
  AddItem(configure, "MenuMapSwitch", act("ActionConfigureMapSwitch"));
  AddItem(configure, "QuickShifter1", act("ActionConfigureQuickShift"));
  AddItem(configure, "AccelPump1", act("ActionConfigureAccelPump"));
  AddItem(configure, "Start1", act("ActionConfigureStartFuel"));
  AddItem(configure, "AutoTune1", act("ActionConfigureAutoTune"));
  AddItem(configure, "MenuLaunchControl", act("ActionConfigureLaunchControl"));
  AddItem(configure, "MenuSpeedLimit", act("ActionConfigureSpeedLimit"));
  configure->addSeparator();
  AddItem(configure, "MenuBrenmarkECMData", act("ActionConfigureJ1850"));
  // Filled by TNetworkMenu. The constructor disables it, and OnNetworkDeviceChanged enables it
  // while the primary module is connected.
  AddMenu(tools, "MenuManageNetwork", "&Manage Network");
  tools->addSeparator();
  // Display text for Ctrl+U in the platform's native form. It is only shown beside the two update
  // items; the key itself belongs to ActionUpdateFirmwareKey.
  const QString ctrl_u = QKeySequence(Qt::CTRL | Qt::Key_U).toString(QKeySequence::NativeText);
  auto* update = new TMenuItem(tools, QStringLiteral("MenuUpdateFirmware"), QStringLiteral("&Update Firmware"));
  update->SetShortcutText(ctrl_u);
  update->SetOnClick([this] { MenuUpdateFirmwareClick(); });

  QMenu* quen = AddMenu(nullptr, "MenuQuen", "Quen");
  AddItem(quen, "MenuO2Configure", act("ActionConfigureO2"));
  quen->addSeparator();
  auto* update_quen = new TMenuItem(quen, QStringLiteral("UpdateFirmware1"), QStringLiteral("Update Firmware"));
  update_quen->SetShortcutText(ctrl_u);
  update_quen->SetOnClick([this] { MenuUpdateFirmwareClick(); });
  // Hidden until OnDeviceListChanged finds a device of the Quen kind reporting hardware identifier
  // 9.
  quen->menuAction()->setVisible(false);

  QMenu* help = AddMenu(nullptr, "MenuHelp", "&Help");
  AddItem(help, "MenuSubHelp", act("ActionHelp"));
  AddItem(help, "WhatsNew1", act("ActionWhatsNew"));
  help->addSeparator();
  AddItem(help, "MenuAbout", act("ActionAbout"), "&About...");

  auto* tree_popup = new QMenu(tree_view_);
  tree_popup->setObjectName(QStringLiteral("PopupMenuTreeView"));
  AddItem(tree_popup, "ExpandAll1", act("ActionExpandTreeView"));
  AddItem(tree_popup, "CollapseAll1", act("ActionCollapseTreeView"));
  tree_view_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A custom context menu, so that the popup opens at the clicked point, mapped from tree
  // coordinates to screen coordinates.
  connect(tree_view_, &QWidget::customContextMenuRequested, tree_popup,
          [this, tree_popup](const QPoint& at) { tree_popup->popup(tree_view_->mapToGlobal(at)); });
  auto* table_popup = new QMenu(table_);
  table_popup->setObjectName(QStringLiteral("PopupMenuTable"));
  CreateTablePopup(table_popup);

  // The six buttons.
  const struct {
    const char* name;
    const char* action;
    int left;
  } buttons[] = {
      {"ButtonOpenMap", "ActionOpenMap", 8},   {"ButtonSaveMap", "ActionSaveMap", 125},
      {"ButtonGetMap", "ActionGetMap", 8},     {"ButtonSendMap", "ActionSendMap", 125},
      {"ButtonGetTable", "ActionGetTable", 8}, {"ButtonSendTable", "ActionSetTable", 125},
  };
  // One entry per button, in the same order as buttons.
  const int tops[] = {438, 438, 502, 502, 550, 550};
  int i = 0;
  for (const auto& b : buttons) {
    auto* button = new TBoundButton(main_panel_left_, QString::fromLatin1(b.name), act(b.action));
    button->setGeometry(b.left, tops[i++], 100, 30);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
  }
}

// Places the widgets at their design positions. FormResize moves and sizes them again on every
// resize.
void TFormMain::CreatePanels() {
  central_ = new QWidget(this);
  central_->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(central_);

  main_panel_left_ = controls::NewXiPanel(central_, QStringLiteral("MainPanelLeft"), platform::clBlack, platform::clRed);
  // The first of each three logo pictures is shown, the other two hidden.
  const auto pictures = [](QWidget* parent, const char* name, TLogo logo, QRect geometry) {
    for (int k = 1; k <= 3; ++k) {
      auto* picture = new TLogoPicture(parent, QString::fromLatin1(name) + QString::number(k), logo, geometry);
      picture->setVisible(k == 1);
    }
  };
  pictures(main_panel_left_, "ImageLogo", TLogo::Product, QRect(8, 4, 224, 52));
  // Double-clicks on these pictures reach eventFilter, which consumes them.
  for (const char* name : {"ImageLogo1", "ImageLogo3"}) {
    main_panel_left_->findChild<QLabel*>(QString::fromLatin1(name))->installEventFilter(this);
  }
  tree_view_ = new QTreeWidget(main_panel_left_);
  tree_view_->setObjectName(QStringLiteral("TreeView"));
  tree_view_->setHeaderHidden(true);
  tree_view_->setGeometry(8, 60, 224, 377);
  tree_view_->setFont(QFont(QStringLiteral("Microsoft Sans Serif")));

  main_panel_right_ = controls::NewXiPanel(central_, QStringLiteral("MainPanelRight"), platform::clRed, platform::clBlack);
  panel_gauges_ = controls::NewXiPanel(main_panel_right_, QStringLiteral("PanelGauges"), platform::clBlack, platform::clBlack);
  QFont white_bold = panel_gauges_->font();
  white_bold.setBold(true);
  panel_gauges_->setFont(white_bold);
  QPalette white = panel_gauges_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  panel_gauges_->setPalette(white);
  // The maker's logo panel sits inside the gauge column. PanelOrvellResize stretches it across the
  // column's width.
  panel_orvell_ = controls::NewXiPanel(panel_gauges_, QStringLiteral("PanelOrvell"), platform::clBlack, platform::clBlack);
  panel_orvell_->resize(265, 100);
  // The gauge column gives its logo panel 45 pixels of height.
  pictures(panel_orvell_, "ImageOrvell", TLogo::Maker, QRect(0, 0, 265, TKorGauges::kLogoHeight));
  CreateLamps();
  // Lets eventFilter respond to a resize of the gauge column by laying out the gauges again.
  panel_gauges_->installEventFilter(this);
  // The splitter moves the gauge column. On each move the new share is stored and the layout is
  // redone.
  splitter_right_ = new TSplitter(main_panel_right_, QStringLiteral("SplitterRight"), panel_gauges_);
  splitter_right_->OnMoved = [this] { SplitterRightMoved(); };

  panel_table_title_ =
      controls::NewXiPanel(central_, QStringLiteral("PanelTableTitle"), platform::TColor::FromValue(3815994), platform::TColor::FromValue(3815994));
  panel_table_title_->setGeometry(kTableLeft, 4, 487, 25);
  label_table_title_ = new QLabel(panel_table_title_);
  label_table_title_->setObjectName(QStringLiteral("LabelTableTitle"));
  label_table_title_->setAlignment(Qt::AlignCenter);
  QFont title_font = label_table_title_->font();
  title_font.setBold(true);
  label_table_title_->setFont(title_font);
  // The same white text palette as the gauge column.
  label_table_title_->setPalette(white);

  // The table grid and the notes area take these places when they are built.
  table_ = CreateMainTable(central_);
  table_->setGeometry(kTableLeft, kTableTop, 481, 528);

  // Placed along the bottom of the central area by FormResize.
  status_bar_ = new TStatusBar(central_);
}

// Two gradient strips at the foot of the gauge column. The outer one spans the column and holds
// the auto-tune and power lamps. The inner one, 92 wide, holds the error lamp and is kept at the
// column's right end by FormResize.
void TFormMain::CreateLamps() {
  using controls::TLMDFillObject;
  lamp_strip_ = new controls::TLMDPanelFill(panel_gauges_);
  lamp_strip_->setObjectName(QStringLiteral("LMDPanelFill1"));
  lamp_strip_->FillObject()->SetStyle(TLMDFillObject::sfGradient);
  lamp_strip_->FillObject()->SetColor(platform::TColor::FromValue(2631720));
  lamp_strip_->FillObject()->SetEndColor(platform::clBlack);
  lamp_strip_inner_ = new controls::TLMDPanelFill(lamp_strip_);
  lamp_strip_inner_->setObjectName(QStringLiteral("LMDPanelFill2"));
  lamp_strip_inner_->FillObject()->SetStyle(TLMDFillObject::sfGradient);
  lamp_strip_inner_->FillObject()->SetColor(platform::TColor::FromValue(2631720));
  lamp_strip_inner_->FillObject()->SetEndColor(platform::clBlack);
  lamp_strip_inner_->resize(92, 25);

  QFont small(QStringLiteral("Microsoft Sans Serif"));
  small.setPixelSize(9);
  small.setBold(true);
  // Each label is 50 wide and right-aligned, so its two-line text ends just left of its lamp.
  const auto label = [&small](QWidget* parent, const char* name, const char* text, int left) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(small);
    QPalette white = l->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(white);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(left, 1, 50, 23);
  };
  // Every lamp starts off and shows the off colour. SetLed switches it later.
  const auto lamp = [](QWidget* parent, const char* name, int left) {
    auto* led = new controls::TZOgaloLED(parent);
    led->setObjectName(QString::fromLatin1(name));
    led->SetLedClass(controls::TZOgaloLED::zolcRound);
    led->setGeometry(left, 3, 18, 18);
    led->SetLedWidth(14);
    led->SetLedHeight(14);
    led->SetGapColor(platform::clBlack);
    led->SetGaloSize(5);
    led->SetGaloIntensity(10);
    led->SetLedOn(false);
    led->SetLedPlasticColor(platform::TColor::FromValue(kLedOffColor));
    return led;
  };
  label(lamp_strip_, "LabelAutoTune", "AutoTune\nRunning", 2);
  led_auto_tune_ = lamp(lamp_strip_, "LEDAutoTune", 56);
  label(lamp_strip_, "LabelSystemPower", "System\nPower", 78);
  led_power_ = lamp(lamp_strip_, "LEDPower", 132);
  label(lamp_strip_inner_, "LabelDeviceErrors", "Device\nErrors", 14);
  led_device_error_ = lamp(lamp_strip_inner_, "LEDDeviceError", 68);
}

// The enumerate timer polls for devices. The error-light timer has the shortest interval and
// counts its ticks to blink the error lamp.
void TFormMain::CreateTimers() {
  timer_enumerate_ = new TTimer(this, QStringLiteral("TimerEnumerate"), 1000);
  timer_enumerate_->SetOnTimer([this] { TimerEnumerateTimer(); });
  // The error count and the lamps: three timers run the same handler.
  timer_channel_watch_ = new TTimer(this, QStringLiteral("TimerChannelWatch"), 500);
  timer1_ = new TTimer(this, QStringLiteral("Timer1"), 500);
  timer2_ = new TTimer(this, QStringLiteral("Timer2"), 500);
  for (TTimer* timer : {timer_channel_watch_, timer1_, timer2_}) {
    timer->SetOnTimer([this] { TimerChannelWatchTimer(); });
  }
  timer_error_light_ = new TTimer(this, QStringLiteral("TimerErrorLight"), 125);
  timer_error_light_->SetOnTimer([this] { TimerErrorLightTimer(); });
}

// Skips a poll while a map operation is running, and while the device manager is already
// enumerating or disconnecting.
void TFormMain::TimerEnumerateTimer() {
  if (MapOperationRunning()) return;
  if (dev_manager_ && !dev_manager_->Running() && !dev_manager_->Disconnecting()) dev_manager_->Enumerate();
}

// Restores the saved window placement. It falls back to the design size centred on the primary
// screen's available area when no placement is stored, when restoreGeometry fails, or when the
// check below rejects it. It then applies the notes visibility, the other settings and the
// recent-files menu.
void TFormMain::RestoreSettings() {
  const QSize design = size();
  bool placed = false;
  if (settings_->HasWindowPlacement()) {
    placed = restoreGeometry(settings_->GetWindowPlacement());
    // A placement larger than the desktop or beside it (a damaged or
    // hand-edited file, a screen since removed) is not applied: the window
    // would be out of sight, and a huge one takes long to draw.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen != nullptr ? screen->availableVirtualGeometry() : QRect();
    // An empty desktop rectangle, as when there is no primary screen, skips the check and keeps
    // the placement.
    if (placed && !desktop.isEmpty() &&
        (width() > desktop.width() || height() > desktop.height() || !desktop.intersects(geometry()))) {
      // Clears any maximized or full-screen state before shrinking back to the design size
      // captured on entry.
      setWindowState(Qt::WindowNoState);
      resize(design);
      placed = false;
    }
  }
  if (!placed) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Example: a 1920x1040 available area has its centre at (959, 519), so a 997x638 window goes
      // to (959-498, 519-319) = (461, 200).
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  // Through SetNotesVisible this also runs FormResize, so the layout follows the stored notes
  // setting.
  SetNotesVisible(settings_->GetShowNotes());
  ApplySettings();
  BuildRecentFilesMenu();
}

// Pushes each stored setting into the translator and the managers. It needs the tree, grid and
// cell trace managers to exist.
void TFormMain::ApplySettings() {
  translate_->SetLanguageId(static_cast<std::uint16_t>(settings_->GetLanguageId()));
  tree_manager_->ShowIntegrator = settings_->GetOverrideShowIntegrator();
  cell_trace_manager_->SetEnabled(settings_->GetCellTrace());
  cell_trace_manager_->SetDuration(settings_->GetCellTraceDuration());
  // Applied only when table_ really is a string grid panel.
  if (auto* table = qobject_cast<TStringGridPanel*>(table_)) ApplyTableRowHeight(*table, settings_->GetTableRowHeight());
  grid_manager_->UpdateColumnWidths();
  tree_manager_->SetShowAutoTune(settings_->GetShowAutoTune());
}

void TFormMain::OnLanguageChanged() { TranslateCaptions(); }

// Looks the name up as a menu first, then as a menu item, then as an action. A name matching none
// is left untouched.
void TFormMain::SetCaption(const char* name, const QString& english) {
  const QString text = translate_->TranslateText(english);
  const QString object_name = QString::fromLatin1(name);
  if (auto* menu = findChild<QMenu*>(object_name)) {
    menu->setTitle(text);
  } else if (auto* item = findChild<TMenuItem*>(object_name)) {
    item->SetCaption(text);
  } else if (auto* action = findChild<TAction*>(object_name)) {
    action->setText(text);
  }
}

// Re-applies every listed caption from its English text. It then refreshes texts built elsewhere:
// the notes toggle, the notes captions, the recent-files menu, the grid and the gauges.
void TFormMain::TranslateCaptions() {
  const struct {
    const char* name;
    const char* english;
  } captions[] = {
      {"MenuFile", "&File"},
      {"MenuView", "&View"},
      {"MenuOptions", "&Options"},
      {"MenuMapTools", "&Map Tools"},
      {"MenuKorvaneTools", "&Korvane Tools"},
      {"MenuHelp", "&Help"},
      {"MenuSubHelp", "Help"},
      {"MenuExit", "&Exit"},
      {"MenuCalibrate", "Calibrate"},
      {"MenuConfigure", "Configure"},
      {"MenuManageNetwork", "Manage Network"},
      {"MenuUpdateFirmware", "&Update Firmware"},
      {"ActionOpenMap", "Open Map"},
      {"ActionSaveMap", "Save Map"},
      {"ActionCloseMap", "Close Map"},
      {"ActionSetTable", "Send Table"},
      {"ActionGetMap", "Get Map"},
      {"ActionSendMap", "Send Map"},
      {"ActionGetTable", "Get Table"},
      {"ActionDeviceInformation", "Device Information"},
      {"ActionEnvironmentOptions", "Environment Options"},
      {"ActionAbout", "About..."},
      {"ActionAdvanceDemoteMap", "Advanced/Demote Map"},
      {"ActionCalibrateTPS", "Throttle Position"},
      {"ActionCalibrateSpeed", "Speed Input"},
      {"ActionCalibrateGear", "Gear Position"},
      {"ActionConfigureEngineTemp", "Engine Temperature"},
      {"ActionConfigurePressure", "Pressure Input"},
      {"ActionConfigureMapSwitch", "Map Switch"},
      {"ActionConfigureQuickShift", "Quick Shifter"},
      {"ActionConfigureAccelPump", "Accel Pump"},
      {"ActionConfigureStartFuel", "Startup Fuel"},
      {"ActionConfigureAutoTune", "Auto Tune"},
      {"ActionConfigureJ1850", "Brenmark ECM Data"},
  };
  // "MenuSubHelp" follows its action: its caption is the action's.
  for (const auto& c : captions) {
    // The help item takes its caption from its action, so the action's text is set instead of the
    // item's.
    if (qstrcmp(c.name, "MenuSubHelp") == 0) {
      findChild<TAction*>(QStringLiteral("ActionHelp"))->setText(translate_->TranslateText(QString::fromLatin1(c.english)));
      continue;
    }
    SetCaption(c.name, QString::fromLatin1(c.english));
  }
  SetNotesVisible(settings_->GetShowNotes());
  notes_manager_->TranslateCaptions();
  BuildRecentFilesMenu();
  grid_manager_->StoreAndRefresh();
  if (gauge_manager_) gauge_manager_->Gauges()->Rebuild();
}

// The toggle's text names the next step, so it reads "Hide Notes" while the notes show. FormResize
// reads the notes setting itself, not this argument, so callers must store the setting first.
void TFormMain::SetNotesVisible(bool shown) {
  findChild<TAction*>(QStringLiteral("ActionToggleShowNotes"))
      ->setText(translate_->TranslateText(shown ? QStringLiteral("Hide Notes") : QStringLiteral("Show Notes")));
  FormResize();
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only on the first show. shown_ stops later shows, such as a restore from minimized, from
  // running FormShow again.
  if (shown_) return;
  shown_ = true;
  RunGuarded([this] { FormShow(); });
}

void TFormMain::FormShow() {
  FreeFormSplash();
  // Draws the window at once, before the deferred work below.
  repaint();
  // 3, 4. The map named on the command line and the old map folders open
  // dialogs: they run once the show is over.
  QTimer::singleShot(0, this, [this] {
    RunGuarded([this] { OpenCommandLineMapFile(); });
    RunGuarded([this] { MigrateDefaultMapFolder(); });
  });
}

// While an update runs, the close is refused and remembered. SetUpdateRunning(false) closes the
// window again through this handler once the flag is clear.
void TFormMain::closeEvent(QCloseEvent* event) {
  // The device manager must outlive a running update: the close is carried
  // out when the update has ended.
  if (update_running_) {
    close_pending_ = true;
    event->ignore();
    return;
  }
  StorePlacement();
  QMainWindow::closeEvent(event);
}

// Writes only once, although both closeEvent and the destructor call it. Without settings nothing
// is saved.
void TFormMain::StorePlacement() {
  if (placement_stored_ || !settings_) return;
  placement_stored_ = true;
  settings_->SetWindowPlacement(saveGeometry());
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunGuarded([this] { FormResize(); });
}

// Lays out every area from the central widget's size. The left panel takes half the width. The
// gauge column takes gauge_share_ of the right panel, but never less than kMinimumGaugeWidth. The
// table fills the space left of the gauges. Example: a width of 997 gives a 498 left panel and a
// 499 right panel. With a share of 0.5 the column is 249 wide (if that meets the minimum), and the
// table is 997-249-240-10 = 498.
void TFormMain::FormResize() {
  const int w = central_->width();
  const int h = central_->height();
  const int status_height = TStatusBar::kHeight;
  status_bar_->setGeometry(0, h - status_height, w, status_height);

  main_panel_left_->setGeometry(0, 0, static_cast<int>(std::trunc(w * 0.5)), h - status_height);
  main_panel_right_->setGeometry(main_panel_left_->width(), 0, w - main_panel_left_->width(),
                                 main_panel_left_->height());
  const int right_width = main_panel_right_->width();
  const int gauges = std::max(static_cast<int>(std::trunc(right_width * gauge_share_)), kMinimumGaugeWidth);
  panel_gauges_->setGeometry(right_width - gauges, 0, gauges, main_panel_right_->height());
  // The splitter re-places itself after the column has moved.
  splitter_right_->Follow();
  lamp_strip_->setGeometry(0, panel_gauges_->height() - 25, gauges, 25);
  // Keeps the inner strip at the column's right end. A column narrower than the strip puts the
  // strip at 0.
  lamp_strip_inner_->move(std::max(0, gauges - lamp_strip_inner_->width()), 0);
  PanelOrvellResize();
  MainPanelLeftResize();

  const int table_width = w - gauges - kTableLeft - 10;
  const bool notes = settings_ && settings_->GetShowNotes();
  // With notes shown, the table gives up 110 more pixels. The notes fill the space from 5 pixels
  // below the table to 10 above the status bar.
  const int table_height = notes ? h - 175 : h - 65;
  table_->setGeometry(kTableLeft, kTableTop, table_width, table_height);
  // The null checks let FormResize run whichever managers exist so far.
  if (grid_manager_) grid_manager_->UpdateColumnWidths();
  if (notes_manager_) {
    if (notes) {
      const int top = table_->y() + table_->height() + 5;
      notes_manager_->SetTop(top);
      notes_manager_->SetLeft(kTableLeft);
      notes_manager_->SetWidth(table_width);
      notes_manager_->SetHeight(h - top - status_height - 10);
    }
    notes_manager_->SetShown(notes);
  }
  panel_table_title_->resize(table_width, panel_table_title_->height());
  label_table_title_->setGeometry(0, 0, panel_table_title_->width(), panel_table_title_->height());
  // Raised in this order so that the title, the table and the notes stay above the left and right
  // panels that overlap their area.
  panel_table_title_->raise();
  table_->raise();
  if (notes_manager_) notes_manager_->Raise();

  // Status panel 1 takes whatever width the other panels leave, less 10 pixels.
  int others = 0;
  for (int i = 0; i < TStatusBar::kPanelCount; ++i) {
    if (i != 1) others += status_bar_->PanelWidth(i);
  }
  status_bar_->SetPanelWidth(1, w - 10 - others);
}

// The tree view ends 203 pixels above the bottom, and each button row keeps a fixed distance from
// the bottom. Example: a central height of 618 gives a tree 618-60-203 = 355 high, and button tops
// of 430, 494 and 542.
void TFormMain::MainPanelLeftResize() {
  const int h = central_->height();
  tree_view_->resize(tree_view_->width(), h - tree_view_->y() - 203);
  const struct {
    const char* name;
    int from_bottom;
  } rows[] = {{"ButtonOpenMap", 188}, {"ButtonSaveMap", 188}, {"ButtonGetMap", 124},
              {"ButtonSendMap", 124}, {"ButtonGetTable", 76},  {"ButtonSendTable", 76}};
  for (const auto& row : rows) {
    if (auto* button = findChild<TBoundButton*>(QString::fromLatin1(row.name))) {
      button->move(button->x(), h - row.from_bottom);
    }
  }
}

void TFormMain::PanelOrvellResize() {
  // The logo panel spans the gauge column as the gauge layout places it. Its
  // pictures are 265 pixels wide, narrower only when the column is, so that
  // the maker's logo is never cut.
  panel_orvell_->move(0, 0);
  panel_orvell_->resize(panel_gauges_->width(), panel_orvell_->height());
  for (const char* name : {"ImageOrvell1", "ImageOrvell2"}) {
    if (auto* picture = panel_orvell_->findChild<QLabel*>(QString::fromLatin1(name))) {
      // Example: a 300-wide column gives 265-wide pictures at x = trunc(150-132.5) = 17. A
      // 200-wide column gives 200-wide pictures at 0.
      picture->resize(std::min(265, panel_orvell_->width()), picture->height());
      picture->move(static_cast<int>(std::trunc(panel_orvell_->width() * 0.5 - picture->width() * 0.5)), 0);
    }
  }
}

// Called from eventFilter whenever the gauge column's size changes.
void TFormMain::PanelGaugesResize() {
  if (gauge_manager_) gauge_manager_->Gauges()->LayoutGauges();
}

// Stores the dragged column width as a fraction of the right panel, so later window resizes keep
// that proportion. A zero-width right panel falls back to the default share.
void TFormMain::SplitterRightMoved() {
  const int right_width = main_panel_right_->width();
  gauge_share_ = right_width == 0 ? kDefaultGaugeShare
                                  : static_cast<double>(panel_gauges_->width()) / static_cast<double>(right_width);
  FormResize();
}

void TFormMain::MenuExitClick() { close(); }

// --- Status bar, progress and lamps ------------------------------------------

void TFormMain::SetStatusText(const QString& text) {
  status_bar_->SetPanelText(1, text);
  // Shown at once: the main thread may be busy with a transfer.
  status_bar_->repaint();
}

void TFormMain::ShowProgressText(const QString& text, double percent) {
  // Example: 37.5 shows as "Sending Map... (38%)", because qRound rounds the half up.
  SetStatusText(text + QStringLiteral(" (") + QString::number(qRound(percent)) + QStringLiteral("%)"));
}

// Overall progress over n blocks, where block i is j of m done. Block i spans i/n to (i+1)/n, and
// j/m sets the position inside it. Example: i=1, n=4, j=5, m=10 gives 0.25 + 0.25 × 0.5 = 0.375,
// so 37.5. A zero n or m makes that part 0, so there is no division by zero.
double TFormMain::TransferPercent(int i, int n, int m, int j) {
  const double lower = n == 0 ? 0.0 : static_cast<double>(i) / n;
  const double upper = n == 0 ? 0.0 : static_cast<double>(i + 1) / n;
  const double fraction = m == 0 ? 0.0 : static_cast<double>(j) / m;
  return (lower + (upper - lower) * fraction) * 100.0;
}

void TFormMain::SetProgress(double percent) {
  // Repaints only the owner-drawn panel, and only when the value has changed.
  if (percent == progress_) return;
  progress_ = percent;
  status_bar_->RepaintPanel(TStatusBar::kOwnerDrawnPanel);
}

void TFormMain::OnSendMapProgress(int i, int n, int m, int j) {
  const double percent = TransferPercent(i, n, m, j);
  ShowProgressText(translate_->TranslateText(QStringLiteral("Sending Map...")), percent);
  SetProgress(percent);
}

void TFormMain::OnReceiveMapProgress(int i, int n, int m, int j) {
  const double percent = TransferPercent(i, n, m, j);
  ShowProgressText(translate_->TranslateText(QStringLiteral("Receiving Map...")), percent);
  SetProgress(percent);
}

// Mixes two colours channel by channel, with weight w for a and 1-w for b, truncated. Weights
// above 1 are capped at 1. Example: w=0.25 between channel values 255 and 0 gives trunc(63.75) =
// 63.
platform::TColor TFormMain::BlendColors(double weight, platform::TColor a, platform::TColor b) {
  const double w = std::min(weight, 1.0);
  const platform::TColor ra = platform::ColorToRGB(a);
  const platform::TColor rb = platform::ColorToRGB(b);
  const auto mix = [w](int x, int y) { return static_cast<std::uint8_t>(std::trunc(w * x + (1.0 - w) * y)); };
  return {mix(ra.Red(), rb.Red()), mix(ra.Green(), rb.Green()), mix(ra.Blue(), rb.Blue())};
}

// Draws off-screen, filled with the button face colour. When progress_ is not zero it adds a
// frame, a vertical gradient background, the red bar and the percent text. Zero leaves the panel
// blank.
void TFormMain::StatusBarDrawPanel(QPainter& painter, int panel, const QRect& rect) {
  if (panel != TStatusBar::kOwnerDrawnPanel || rect.isEmpty()) return;
  QPixmap bitmap(rect.size());
  bitmap.fill(platform::ToQColor(platform::ColorToRGB(platform::clBtnFace)));
  const double p = progress_;
  if (p != 0) {
    QPainter canvas(&bitmap);
    canvas.setPen(Qt::black);
    canvas.drawRect(2, 2, bitmap.width() - 5, bitmap.height() - 5);
    const QRect inner(3, 3, bitmap.width() - 6, bitmap.height() - 6);
    const int h = inner.height();
    // The bar length is the percent of the inner width, truncated. Example: 100 pixels at 37.5%
    // gives 37.
    const int bar_right = inner.left() + static_cast<int>(std::trunc(inner.width() * p * 0.01));
    for (int k = 0; k < h; ++k) {
      // The row fraction is 0 at the top and rises toward 1 at the bottom. Each gradient therefore
      // starts at its second colour at the top: the bar runs from red at the top toward black.
      const double w = static_cast<double>(k) / h;
      const int y = inner.top() + k;
      canvas.setPen(platform::ToQColor(BlendColors(w, platform::TColor::FromValue(12632256),
                                                   platform::TColor::FromValue(3815994))));
      canvas.drawLine(inner.left(), y, inner.right(), y);
      // The bar is drawn only when it covers at least one pixel.
      if (bar_right > inner.left()) {
        canvas.setPen(platform::ToQColor(BlendColors(w, platform::clBlack, platform::clRed)));
        canvas.drawLine(inner.left(), y, bar_right - 1, y);
      }
    }
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    font.setPixelSize(12);
    font.setBold(true);
    font.setItalic(true);
    canvas.setFont(font);
    const QString text = QString::number(qRound(p)) + QLatin1Char('%');
    const int ascent = canvas.fontMetrics().ascent();
    canvas.setPen(Qt::black);
    // The black copy, one pixel right and one down, shadows the white text drawn over it.
    canvas.drawText(inner.left() + 46, inner.top() - 1 + ascent, text);
    canvas.setPen(Qt::white);
    canvas.drawText(inner.left() + 45, inner.top() - 2 + ascent, text);
  }
  painter.drawPixmap(rect.topLeft(), bitmap);
}

// An off lamp takes the shared off colour whatever colour was asked for. A null lamp is ignored.
void TFormMain::SetLed(controls::TZOgaloLED* led, platform::TColor color, bool on) {
  if (led == nullptr) return;
  led->SetLedOn(on);
  led->SetLedPlasticColor(on ? color : platform::TColor::FromValue(kLedOffColor));
}

// Polled by three timers. It shows "--" while the channel watch is absent or offline, and then
// clears device_error_ so the error lamp stays dark.
void TFormMain::TimerChannelWatchTimer() {
  QString text = translate_->TranslateText(QStringLiteral("Device Errors:")) + QStringLiteral(" --");
  if (channel_watch_ && channel_watch_->IsOnline()) {
    const double count = channel_watch_->GetErrorCount();
    text = translate_->TranslateText(QStringLiteral("Device Errors:")) + QLatin1Char(' ') +
           QString::number(qRound64(count));
    // Any nonzero error count sets device_error_, which TimerErrorLightTimer turns into blinking.
    device_error_ = count > 0;
  } else {
    device_error_ = false;
  }
  status_bar_->SetPanelText(2, text);
  const bool auto_tune = channel_watch_ && channel_watch_->IsAutoTuneActive();
  const bool powered = channel_watch_ && channel_watch_->IsOutputsPowered();
  SetLed(led_auto_tune_, platform::clLime, auto_tune);
  SetLed(led_power_, platform::clLime, powered);
}

// Blinks the error lamp: it is lit on every fifth tick and dark on the other four. The count
// starts over whenever there is no error.
void TFormMain::TimerErrorLightTimer() {
  bool lit = false;
  if (device_error_) {
    if (++error_light_ticks_ >= 5) {
      error_light_ticks_ = 0;
      lit = true;
    }
  } else {
    error_light_ticks_ = 0;
  }
  SetLed(led_device_error_, platform::clRed, lit);
}

// --- Module and network changes -------------------------------------------------

namespace {

// The hardware identifier of a driver's module, or nothing when the read
// fails.
std::optional<std::uint32_t> HardwareIdentifier(device::TKor5* driver) {
  if (driver == nullptr) return std::nullopt;
  device::THardwareInfo info;
  // A nonzero result from ReadHardwareInfo counts as a failed read.
  if (driver->ReadHardwareInfo(info.Data()) != 0) return std::nullopt;
  return info.HardwareIdentifier();
}

}  // namespace

// Runs on every device-list change. It recomputes the firmware group flags from the primary
// module's hardware identifier and calls the firmware update opener. Then, holding the list's
// guard, it updates the device count, the update, information and error-information enables, and
// the MenuQuen visibility.
void TFormMain::OnDeviceListChanged(void*) {
  RunGuarded([this] {
    // 1, 2. The hardware group the firmware update dialog is given. The
    // dialog itself joins with its own unit.
    firmware_group_first_ = false;
    firmware_group_second_ = false;
    if (network_ && network_->Primary != nullptr) {
      if (auto id = HardwareIdentifier(network_->Primary->GetDriver())) {
        // Identifiers 26 to 28 set the first group and 23 to 25 the second. Any other value, or a
        // failed read, leaves both false.
        firmware_group_first_ = *id >= 26 && *id <= 28;
        firmware_group_second_ = *id >= 23 && *id <= 25;
      }
    }
    OpenForm("FormUpdateFirmware", *this);

    // 3 to 8. The device count, firmware update and the information views.
    bool on_usb = false;
    bool quen = false;
    {
      device::TDeviceIDList& list = dev_manager_->ModuleIDs();
      // Held for the whole block, so the count, the snapshot and the kind lookups all see the same
      // list.
      const auto guard = list.Guard();
      const int n = list.Count();
      if (n > 0) {
        status_bar_->SetPanelText(0, QString::number(n) + QLatin1Char(' ') +
                                         (n == 1 ? QStringLiteral("Device Connected")
                                                 : QStringLiteral("Devices Connected")));
      } else {
        status_bar_->SetPanelText(0, QStringLiteral("No Devices Connected"));
        // No modules left means no network either.
        SetNetworkConnected(false);
      }
      for (const device::TDeviceID* id : list.Snapshot()) {
        const auto kind = static_cast<int>(id->Kind());
        // For kinds 1 to 4, firmware update is offered when the manager's registered ID for that
        // device is on USB.
        if (kind >= 1 && kind <= 4) {
          const device::TDeviceID* registered = dev_manager_->GetDeviceID(*id);
          if (registered != nullptr && registered->Interface() == device::TDeviceInterface::kUSB) on_usb = true;
        } else if (id->Kind() == device::TDeviceKind::kQuen) {
          auto hardware = HardwareIdentifier(dynamic_cast<device::TKor5*>(dev_manager_->GetDriver(*id)));
          if (hardware && *hardware == 9) quen = true;
        }
      }
      SetUpdateFirmwareEnabled(on_usb);
      const bool module = list.FindKind(device::TDeviceKind::kPrimaryFuel) != nullptr ||
                          list.FindKind(device::TDeviceKind::kSecondaryFuel) != nullptr ||
                          list.FindKind(device::TDeviceKind::kIgnition) != nullptr;
      // Both information views need at least one primary fuel, secondary fuel or ignition module.
      SetDeviceInformationEnabled(module);
      SetDeviceErrorInformationEnabled(module);
    }
    // 9.
    findChild<QMenu*>(QStringLiteral("MenuQuen"))->menuAction()->setVisible(quen);
  });
}

void TFormMain::OnNetworkDeviceConnected(std::uint8_t kind) {
  OnNetworkDeviceChanged(kind);
  network_menu_->Rebuild();
}

void TFormMain::OnNetworkDeviceDisconnected(std::uint8_t kind) { OnNetworkDeviceChanged(kind); }

// Kind 1 is the primary module, 2 the secondary and 3 the ignition, as the network members read
// here show. Any other kind only updates the network menu and the channel watch.
void TFormMain::OnNetworkDeviceChanged(std::uint8_t kind) {
  if (kind == 1) {
    const bool connected = network_->Primary->Connected;
    gauge_manager_->SetPrimaryConnected(connected);
    // After the gauges, whose first re-pointing releases before it activates.
    if (connected) cell_trace_manager_->PrimaryConnected();
    // The feature checks read the primary's configuration, so they run only once it is connected.
    if (connected) {
      CheckAutoTuneFeature();
      CheckMapSwitchFeature();
      CheckBrenmarkECMData();
    }
    // Network management is allowed only while the primary is connected.
    SetMenuEnabled("MenuManageNetwork", connected);
  } else if (kind == 2) {
    gauge_manager_->SetSecondaryConnected(network_->Secondary->Connected);
  } else if (kind == 3) {
    gauge_manager_->SetIgnitionConnected(network_->Ignition->Connected);
  }
  network_menu_->SearchForNewDevices();
  channel_watch_->SetPrimaryConnected(kind);
}

// Runs on every network change. A complete network also runs synchronization by executing the
// Synchronize Devices action.
void TFormMain::OnNetworkConnectedChanged() {
  SetNetworkConnected(network_->Complete);
  if (network_->Complete) findChild<TAction*>(QStringLiteral("ActionSynchronizeDevices"))->Execute();
}

void TFormMain::OnNetworkMenuChanged() { UpdateFeatureActions(); }

void TFormMain::OnTableShown() { SetTableActionsEnabled(true); }

// Auto-tune counts as present when the primary is connected and its feature configuration reads
// with bit 0x40 of byte 4 set. A failed read gives false.
void TFormMain::CheckAutoTuneFeature() {
  bool auto_tune = false;
  device::TKor5* driver = network_->Primary->GetDriver();
  if (network_->Primary->Connected && driver != nullptr) {
    device::TFeatureConfig feature;
    auto_tune = driver->ReadFeatureConfig(feature.Data()) == 0 && (feature.U8(4) & 0x40) != 0;
  }
  SetAutoTuneFeature(auto_tune);
}

// The same read as the auto-tune check, looking at bit 0x01 of byte 4.
void TFormMain::CheckMapSwitchFeature() {
  bool map_switch = false;
  if (device::TKor5* driver = network_->Primary->GetDriver()) {
    device::TFeatureConfig feature;
    map_switch = driver->ReadFeatureConfig(feature.Data()) == 0 && (feature.U8(4) & 0x01) != 0;
  }
  SetMapSwitchFeature(map_switch);
}

void TFormMain::CheckBrenmarkECMData() {
  bool shown = false;
  device::TKor5* driver = network_->Primary->GetDriver();
  if (network_->Primary->Connected && driver != nullptr) {
    device::TSystemConfig system;
    // Byte 16 counts only when the record's own size says it holds it.
    shown = driver->ReadSystemConfig(system.Data()) == 0 && system.StoredSize() >= 17 &&
            (system.U8(16) & 0x01) != 0;
  }
  SetBrenmarkECMDataVisible(shown);
}

// The tree is told only when the flag changes, but the displayed map is checked on every call. The
// check runs on a copy, which replaces the displayed map only when the check passes and reports a
// change. A failed check therefore leaves the shown map as it was.
void TFormMain::SetAutoTuneFeature(bool v) {
  if (v != auto_tune_feature_) {
    auto_tune_feature_ = v;
    tree_manager_->SetAutoTuneFeature(v);
  }
  auto copy = map::TKorMap::CreateCopy(*displayed_map_);
  bool changed = false;
  if (CheckAutoTuneCompatibility(*copy, changed) && changed) {
    SetDisplayedMap(copy.get());
    ShowMap(displayed_map_.get());
  }
}

void TFormMain::SetMapSwitchFeature(bool v) {
  if (v != map_switch_feature_) {
    map_switch_feature_ = v;
    gauge_manager_->SetMapSwitchEnabled(v);
  }
  // Without map switching the extra map positions are stripped. The map is redrawn only if
  // something was removed.
  if (!v) {
    bool changed = false;
    StripExtraMapPositions(changed);
    if (changed) ShowMap(displayed_map_.get());
  }
}

void TFormMain::SetBrenmarkECMDataVisible(bool v) {
  // Returns early on an unchanged value.
  if (v == brenmark_shown_) return;
  brenmark_shown_ = v;
  findChild<TMenuItem*>(QStringLiteral("MenuBrenmarkECMData"))->setVisible(v);
}

// The same lookup order as SetCaption; an unknown name does nothing.
void TFormMain::SetMenuEnabled(const char* name, bool enabled) {
  const QString object_name = QString::fromLatin1(name);
  if (auto* menu = findChild<QMenu*>(object_name)) {
    menu->menuAction()->setEnabled(enabled);
  } else if (auto* item = findChild<QAction*>(object_name)) {
    item->setEnabled(enabled);
  }
}

// The menus, Get Map and the map and table enables change only on a real change of state, while
// the status panel text is rewritten on every call. Losing the network also drops the device map.
void TFormMain::SetNetworkConnected(bool v) {
  if (v != network_connected_) {
    network_connected_ = v;
    SetMenuEnabled("MenuCalibrate", v);
    SetMenuEnabled("MenuConfigure", v);
    findChild<TAction*>(QStringLiteral("ActionGetMap"))->setEnabled(v);
    if (v) {
      UpdateFeatureActions();
    } else {
      SetDeviceMap(nullptr);
    }
    SetTableActionsEnabled(v);
    SetSendMapEnabled(v);
  }
  status_bar_->SetPanelText(3, translate_->TranslateText(v ? QStringLiteral("Network Connected")
                                                           : QStringLiteral("Network Disconnected")));
}

// Hides and disables all seven optional configure actions. In-field adjustments are shown when the
// network has fuel outputs, and enabled only when the primary's global trim configuration reads
// without error.
void TFormMain::UpdateFeatureActions() {
  for (const char* name : {"ActionConfigureMapSwitch", "ActionConfigureQuickShift", "ActionConfigureAccelPump",
                           "ActionConfigureStartFuel", "ActionConfigureAutoTune", "ActionConfigureLaunchControl",
                           "ActionConfigureSpeedLimit"}) {
    auto* action = findChild<TAction*>(QString::fromLatin1(name));
    action->setVisible(false);
    action->setEnabled(false);
  }
  auto* adjustments = findChild<TAction*>(QStringLiteral("ActionConfigureAdjustments"));
  adjustments->setVisible(network_->HasFuelOutputs());
  adjustments->setEnabled(false);
  if (device::TKor5* driver = network_->Primary->GetDriver()) {
    device::TGlobalTrimConfig trim;
    if (driver->ReadGlobalTrimConfig(trim.Data()) == 0) adjustments->setEnabled(true);
  }
}

void TFormMain::SetUpdateFirmwareEnabled(bool v) {
  // Returns early on an unchanged value, so the menu is touched only on a change.
  if (v == update_firmware_enabled_) return;
  update_firmware_enabled_ = v;
  SetMenuEnabled("MenuUpdateFirmware", v);
}

void TFormMain::SetDeviceInformationEnabled(bool v) {
  device_information_enabled_ = v;
  findChild<TAction*>(QStringLiteral("ActionDeviceInformation"))->setEnabled(v);
}

void TFormMain::SetDeviceErrorInformationEnabled(bool v) {
  device_error_information_enabled_ = v;
  findChild<TAction*>(QStringLiteral("ActionDeviceErrorInformation"))->setEnabled(v);
}

void TFormMain::SetTableActionsEnabled(bool v) {
  // The argument can only allow enabling. Transfers also need a network-sourced displayed map, a
  // connected network and a selected table.
  table_transfer_enabled_ = v && displayed_map_->Source == map::kSourceNetwork && network_connected_ &&
                            tree_manager_ && tree_manager_->SelectedTable() != nullptr;
  for (const char* name : {"ActionGetTable", "ActionSetTable"}) {
    findChild<TAction*>(QString::fromLatin1(name))->setEnabled(table_transfer_enabled_);
  }
  for (const char* name : {"ButtonGetTable", "ButtonSendTable"}) {
    // The buttons are repainted so that they show the new state.
    if (auto* button = findChild<TBoundButton*>(QString::fromLatin1(name))) button->repaint();
  }
}

void TFormMain::SetSendMapEnabled(bool v) {
  // Sending also needs a non-empty displayed map and a connected network.
  send_map_enabled_ = v && !displayed_map_->IsEmpty() && network_connected_;
  findChild<TAction*>(QStringLiteral("ActionSendMap"))->setEnabled(send_map_enabled_);
  if (auto* button = findChild<TBoundButton*>(QStringLiteral("ButtonSendMap"))) button->repaint();
}

void TFormMain::SetSaveMapEnabled(bool v) {
  // Saving and closing need only a non-empty displayed map.
  save_map_enabled_ = v && !displayed_map_->IsEmpty();
  findChild<TAction*>(QStringLiteral("ActionSaveMap"))->setEnabled(save_map_enabled_);
  findChild<TAction*>(QStringLiteral("ActionCloseMap"))->setEnabled(save_map_enabled_);
}

// Each setter applies its own conditions, so this enables only what the current map and network
// allow.
void TFormMain::EnableMapActions() {
  SetSendMapEnabled(true);
  SetTableActionsEnabled(true);
  SetSaveMapEnabled(true);
}

// The maps, their transfers and the checks before a send are in
// main_form_transfers.cpp.


void TFormMain::ActionToggleShowNotesExecute() {
  // The setting is stored before SetNotesVisible, whose FormResize reads it.
  settings_->SetShowNotes(!settings_->GetShowNotes());
  SetNotesVisible(settings_->GetShowNotes());
}

void TFormMain::ActionExpandTreeViewExecute() { tree_manager_->ExpandAll(); }
void TFormMain::ActionCollapseTreeViewExecute() { tree_manager_->CollapseAll(); }

void TFormMain::ActionHelpExecute() {
  // Opens the local help page under the program folder through the shell service.
  platform::Shell().OpenLocalFile(platform::Shell().ProgramFolder() + QStringLiteral("/Help/index.html"));
}

void TFormMain::ActionWhatsNewExecute() {
  platform::Shell().OpenLocalFile(platform::Shell().ProgramFolder() + QStringLiteral("/Whats New/index.html"));
}

void TFormMain::ActionAdvanceDemoteMapExecute() {}

void TFormMain::ImageLogoDblClick() { Sound().PlaySound(QStringLiteral("YEEHA")); }

// A resize of the gauge column re-lays the gauges and still lets the column handle the event. A
// double-click on either of the two watched logo pictures plays a sound and is consumed.
// Everything else goes to the base filter.
bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_gauges_ && event->type() == QEvent::Resize) {
    RunGuarded([this] { PanelGaugesResize(); });
    return false;
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    const QString name = watched->objectName();
    if (name == QLatin1String("ImageLogo1") || name == QLatin1String("ImageLogo3")) {
      RunGuarded([this] { ImageLogoDblClick(); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// The commands below open windows and run transfers that join the program
// with their own units; until then a command whose window cannot be
// created does nothing, as any such command does. The configuration
// dialogs and the firmware update open through their registered openers.
void TFormMain::ActionDeviceInformationExecute() {
  // A stack dialog, run modally and freed when this method returns.
  TFormDeviceInformation information(this, network_.get(), dev_manager_.get());
  platform::Dialogs().RunModal(information);
}
void TFormMain::ActionDeviceErrorInformationExecute() {
  TFormErrorInformation errors(this, network_.get(), chan_manager_.get(), dev_manager_.get());
  platform::Dialogs().RunModal(errors);
}
void TFormMain::ActionAboutExecute() {
  TFormAbout about(this);
  platform::Dialogs().RunModal(about);
}
// Remembers the current update dialog and keeps any replaced one in old_update_firmware_forms_.
// Each call frees the old dialogs that are neither visible nor marked busy. Dialogs already
// destroyed drop out through their QPointer.
void TFormMain::SetUpdateFirmwareForm(QDialog* form) {
  if (update_firmware_form_ && update_firmware_form_ != form) old_update_firmware_forms_.emplace_back(update_firmware_form_);
  update_firmware_form_ = form;
  // A dialog is never freed while it shows or runs an update.
  std::vector<QPointer<QDialog>> kept;
  for (QPointer<QDialog>& old : old_update_firmware_forms_) {
    if (!old) continue;
    if (old->isVisible() || old->property("busy").toBool()) {
      kept.push_back(old);
    } else {
      delete old.data();
    }
  }
  old_update_firmware_forms_ = std::move(kept);
}

// The end of an update carries out a close that closeEvent refused. Nothing happens while an
// update is still running or when no close is pending.
void TFormMain::SetUpdateRunning(bool running) {
  update_running_ = running;
  if (running || !close_pending_) return;
  close_pending_ = false;
  // Once the update's handler has returned: the dialog goes, then the window.
  QTimer::singleShot(0, this, [this] {
    for (QDialog* form : findChildren<QDialog*>()) {
      // Each visible dialog not marked busy is rejected before the window closes.
      if (form->isVisible() && !form->property("busy").toBool()) form->reject();
    }
    close();
  });
}

// Each of these commands goes through OpenForm with its name as the key, and the opener registered
// for that name decides what opens.
void TFormMain::MenuUpdateFirmwareClick() { OpenForm("MenuUpdateFirmware", *this); }
void TFormMain::ActionConfigureO2Execute() { OpenForm("ActionConfigureO2", *this); }
void TFormMain::ActionConfigureJ1850Execute() { OpenForm("ActionConfigureJ1850", *this); }

void TFormMain::ActionCalibrateTPSExecute() { OpenForm("ActionCalibrateTPS", *this); }
void TFormMain::ActionCalibrateSpeedExecute() { OpenForm("ActionCalibrateSpeed", *this); }
void TFormMain::ActionCalibrateGearExecute() { OpenForm("ActionCalibrateGear", *this); }
void TFormMain::ActionConfigureFeaturesExecute() { OpenForm("ActionConfigureFeatures", *this); }
void TFormMain::ActionConfigureEngineTempExecute() { OpenForm("ActionConfigureEngineTemp", *this); }
void TFormMain::ActionConfigurePressureExecute() { OpenForm("ActionConfigurePressure", *this); }
void TFormMain::ActionConfigureAdjustmentsExecute() { OpenForm("ActionConfigureAdjustments", *this); }
void TFormMain::ActionConfigureMapSwitchExecute() { OpenForm("ActionConfigureMapSwitch", *this); }
void TFormMain::ActionConfigureQuickShiftExecute() { OpenForm("ActionConfigureQuickShift", *this); }
void TFormMain::ActionConfigureAccelPumpExecute() { OpenForm("ActionConfigureAccelPump", *this); }
void TFormMain::ActionConfigureStartFuelExecute() { OpenForm("ActionConfigureStartFuel", *this); }
void TFormMain::ActionConfigureAutoTuneExecute() { OpenForm("ActionConfigureAutoTune", *this); }
void TFormMain::ActionConfigureLaunchControlExecute() { OpenForm("ActionConfigureLaunchControl", *this); }
void TFormMain::ActionConfigureSpeedLimitExecute() { OpenForm("ActionConfigureSpeedLimit", *this); }

}  // namespace app
