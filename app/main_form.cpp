#include "app/main_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTreeWidget>

#include <cmath>

#include "app/cell_trace_manager.h"
#include "app/file_info.h"
#include "app/gauge_manager.h"
#include "app/kor_notes_manager.h"
#include "app/kor_string_grid_manager.h"
#include "app/map_backup.h"
#include "app/map_tools.h"
#include "app/map_tree_view_manager.h"
#include "app/network_menu.h"
#include "app/services/channel_watch.h"
#include "app/fill_panel.h"
#include "app/merrow_entry.h"
#include "app/services/handler_guard.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "app/services/window_parts.h"
#include "app/sound_sink.h"
#include "app/splash_form.h"
#include "app/splitter.h"
#include "app/status_bar.h"
#include "device/discovery/device_manager.h"
#include "device/live/channel_manager.h"
#include "map/map.h"
#include "map/map_manager.h"
#include "platform/qt/shell_service.h"

namespace app {
namespace {

constexpr int kDesignWidth = 997;
constexpr int kDesignHeight = 618;
constexpr int kTableLeft = 240;
constexpr int kTableTop = 32;

QColor BgrColor(unsigned value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

QLabel* Picture(QWidget* parent, const char* name, QRect geometry, const QString& text, bool shown) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("MS Reference Sans Serif"));
  font.setPixelSize(geometry.height() / 2);
  font.setBold(true);
  font.setItalic(true);
  label->setFont(font);
  QPalette white = label->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(white);
  label->setVisible(shown);
  return label;
}

}  // namespace

QString TFormMain::Caption() {
  QString caption = QStringLiteral("Orvell - Korvane V") + QStringLiteral(" - ") + TFileInfo::ProgramVersion();
  if (SimulatedModules()) caption += QStringLiteral(" (simulated modules)");
  return caption;
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FormMain"));
  setMinimumSize(600, 500);

  // 1. Panels, pictures and the status bar.
  CreatePanels();
  CreateActions();
  CreateMenus();
  CreateTimers();

  // 3. Caption; 4. gauge share.
  setWindowTitle(Caption());
  gauge_share_ = kDefaultGaugeShare;

  // 5. The translator, with the caption refresh.
  translate_ = std::make_unique<TTranslate>();
  translate_->OnLanguageChanged = [this](TTranslate&) { OnLanguageChanged(); };
  SetProgramTranslator(translate_.get());

  // 6. The device manager and the first discovery pass.
  dev_manager_ = std::make_unique<device::TDevManager>();
  dev_manager_->Enumerate();

  // 7. The channel manager, one channel set per module.
  chan_manager_ = std::make_unique<device::TChanManager>(dev_manager_.get(), device::TChannelIdentityMode::kModule);

  // 8. The empty displayed map; 9. the settings.
  displayed_map_ = std::make_unique<map::TKorMap>();
  settings_ = std::make_unique<TSWSettings>();
  SetProgramSettings(settings_.get());

  // 10 to 16. The managers of the window's areas.
  tree_manager_ = std::make_unique<TMapTreeViewManager>();
  grid_manager_ = std::make_unique<TKorStringGridManager>();
  grid_manager_->Clear();
  map_manager_ = std::make_unique<map::TKorMapManager>();
  map_backup_ = std::make_unique<TMapBackup>();
  gauge_manager_ = std::make_unique<TGaugeManager>();
  notes_manager_ = std::make_unique<TKorNotesManager>();
  cell_trace_manager_ = std::make_unique<TCellTraceManager>();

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
    findChild<TAction*>(QString::fromLatin1(name))->setEnabled(false);
  }
  findChild<TMenuItem*>(QStringLiteral("MenuBrenmarkECMData"))->setVisible(false);

  // 22 to 24. The map tools menu, the network menu, the channel watch.
  map_tools_ = std::make_unique<TMapTools>();
  network_menu_ = std::make_unique<TNetworkMenu>();
  channel_watch_ = std::make_unique<TChannelWatch>();

  // 28. Features the module has not yet reported.
  for (const char* name : {"ActionConfigureMapSwitch", "ActionConfigureQuickShift", "ActionConfigureAccelPump",
                           "ActionConfigureStartFuel", "ActionConfigureAutoTune", "ActionConfigureLaunchControl",
                           "ActionConfigureSpeedLimit"}) {
    auto* action = findChild<TAction*>(QString::fromLatin1(name));
    action->setEnabled(false);
    action->setVisible(false);
  }
}

TFormMain::~TFormMain() {
  timer_channel_watch_->stop();
  timer_enumerate_->stop();
  StorePlacement();
  channel_watch_.reset();
  network_menu_.reset();
  map_tools_.reset();
  cell_trace_manager_.reset();
  displayed_map_.reset();
  map_backup_.reset();
  notes_manager_.reset();
  grid_manager_.reset();
  tree_manager_.reset();
  map_manager_.reset();
  gauge_manager_.reset();
  SetProgramSettings(nullptr);
  settings_.reset();
  // Every live-data thread ends before the links they use.
  chan_manager_.reset();
  dev_manager_.reset();
  SetProgramTranslator(nullptr);
  translate_.reset();
}

TAction* TFormMain::AddAction(const char* name, const char* caption, std::initializer_list<QKeySequence> shortcuts,
                              void (TFormMain::*handler)(), const char* gate_menu) {
  auto* action = new TAction(this, QString::fromLatin1(name), QString::fromLatin1(caption), shortcuts);
  if (handler == nullptr) return action;
  action->SetOnExecute([this, handler, gate_menu] {
    // Calibration and configuration work on a connected network: from a
    // shortcut they run only while their menu is enabled.
    if (gate_menu != nullptr) {
      auto* menu = findChild<QMenu*>(QString::fromLatin1(gate_menu));
      if (menu == nullptr || !menu->menuAction()->isEnabled()) return;
    }
    (this->*handler)();
  });
  return action;
}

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
        if (menu_item->isEnabled() || quen->menuAction()->isVisible()) MenuUpdateFirmwareClick();
      });
}

QMenu* TFormMain::AddMenu(QMenu* parent, const char* name, const char* caption) {
  QMenu* menu = parent != nullptr ? parent->addMenu(QString::fromLatin1(caption))
                                  : menuBar()->addMenu(QString::fromLatin1(caption));
  menu->setObjectName(QString::fromLatin1(name));
  return menu;
}

TMenuItem* TFormMain::AddItem(QMenu* menu, const char* name, TAction* action, const char* own_caption) {
  return new TMenuItem(menu, QString::fromLatin1(name), action,
                       own_caption != nullptr ? QString::fromLatin1(own_caption) : QString());
}

void TFormMain::CreateMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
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
  AddMenu(tools, "MenuManageNetwork", "&Manage Network");
  tools->addSeparator();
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
  connect(tree_view_, &QWidget::customContextMenuRequested, tree_popup,
          [this, tree_popup](const QPoint& at) { tree_popup->popup(tree_view_->mapToGlobal(at)); });
  auto* table_popup = new QMenu(table_);
  table_popup->setObjectName(QStringLiteral("PopupMenuTable"));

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

void TFormMain::CreatePanels() {
  central_ = new QWidget(this);
  central_->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(central_);

  main_panel_left_ = new TFillPanel(central_, QStringLiteral("MainPanelLeft"), Qt::black, Qt::red);
  Picture(main_panel_left_, "ImageLogo1", QRect(8, 4, 224, 52), QStringLiteral("KORVANE V"), true);
  Picture(main_panel_left_, "ImageLogo2", QRect(8, 4, 224, 52), QStringLiteral("KORVANE V"), false);
  Picture(main_panel_left_, "ImageLogo3", QRect(8, 4, 224, 52), QStringLiteral("KORVANE V"), false);
  for (const char* name : {"ImageLogo1", "ImageLogo3"}) {
    main_panel_left_->findChild<QLabel*>(QString::fromLatin1(name))->installEventFilter(this);
  }
  tree_view_ = new QTreeWidget(main_panel_left_);
  tree_view_->setObjectName(QStringLiteral("TreeView"));
  tree_view_->setHeaderHidden(true);
  tree_view_->setGeometry(8, 60, 224, 377);
  tree_view_->setFont(QFont(QStringLiteral("Microsoft Sans Serif")));

  main_panel_right_ = new TFillPanel(central_, QStringLiteral("MainPanelRight"), Qt::red, Qt::black);
  panel_gauges_ = new TFillPanel(main_panel_right_, QStringLiteral("PanelGauges"), Qt::black, Qt::black);
  QFont white_bold = panel_gauges_->font();
  white_bold.setBold(true);
  panel_gauges_->setFont(white_bold);
  QPalette white = panel_gauges_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  panel_gauges_->setPalette(white);
  panel_orvell_ = new TFillPanel(panel_gauges_, QStringLiteral("PanelOrvell"), Qt::black, Qt::black);
  panel_orvell_->resize(265, 100);
  Picture(panel_orvell_, "ImageOrvell1", QRect(0, 0, 265, 100), QStringLiteral("ORVELL"), true);
  Picture(panel_orvell_, "ImageOrvell2", QRect(0, 0, 265, 100), QStringLiteral("ORVELL"), false);
  Picture(panel_orvell_, "ImageOrvell3", QRect(0, 0, 265, 100), QStringLiteral("ORVELL"), false);
  lamp_strip_ = new TFillPanel(panel_gauges_, QStringLiteral("LMDPanelFill1"), Qt::black, Qt::black);
  splitter_right_ = new TSplitter(main_panel_right_, QStringLiteral("SplitterRight"), panel_gauges_);
  splitter_right_->OnMoved = [this] { SplitterRightMoved(); };

  panel_table_title_ =
      new TFillPanel(central_, QStringLiteral("PanelTableTitle"), BgrColor(3815994), BgrColor(3815994));
  panel_table_title_->setGeometry(kTableLeft, 4, 487, 25);
  label_table_title_ = new QLabel(panel_table_title_);
  label_table_title_->setObjectName(QStringLiteral("LabelTableTitle"));
  label_table_title_->setAlignment(Qt::AlignCenter);
  QFont title_font = label_table_title_->font();
  title_font.setBold(true);
  label_table_title_->setFont(title_font);
  label_table_title_->setPalette(white);

  // The table grid and the notes area take these places when they are built.
  table_ = new QWidget(central_);
  table_->setObjectName(QStringLiteral("Table"));
  table_->setGeometry(kTableLeft, kTableTop, 481, 528);
  notes_ = new QWidget(central_);
  notes_->setObjectName(QStringLiteral("NotesArea"));
  notes_->hide();

  status_bar_ = new TStatusBar(central_);
}

void TFormMain::CreateTimers() {
  timer_enumerate_ = new TTimer(this, QStringLiteral("TimerEnumerate"), 1000);
  timer_enumerate_->SetOnTimer([this] { TimerEnumerateTimer(); });
  // The timers of the status bar, the lamps and the channel watch run once
  // their readers exist.
  timer_channel_watch_ = new TTimer(this, QStringLiteral("TimerChannelWatch"), 500, false);
  new TTimer(this, QStringLiteral("Timer1"), 500, false);
  new TTimer(this, QStringLiteral("Timer2"), 500, false);
  new TTimer(this, QStringLiteral("TimerErrorLight"), 125, false);
}

void TFormMain::TimerEnumerateTimer() {
  if (dev_manager_ && !dev_manager_->Running() && !dev_manager_->Disconnecting()) dev_manager_->Enumerate();
}

void TFormMain::RestoreSettings() {
  bool placed = false;
  if (settings_->HasWindowPlacement()) placed = restoreGeometry(settings_->GetWindowPlacement());
  if (!placed) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  SetNotesVisible(settings_->GetShowNotes());
  ApplySettings();
}

void TFormMain::ApplySettings() {
  translate_->SetLanguageId(static_cast<std::uint16_t>(settings_->GetLanguageId()));
  tree_manager_->ShowIntegrator = settings_->GetOverrideShowIntegrator();
  cell_trace_manager_->SetEnabled(settings_->GetCellTrace());
  cell_trace_manager_->SetDuration(settings_->GetCellTraceDuration());
  grid_manager_->UpdateColumnWidths();
  tree_manager_->SetShowAutoTune(settings_->GetShowAutoTune());
}

void TFormMain::OnLanguageChanged() { TranslateCaptions(); }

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
    if (qstrcmp(c.name, "MenuSubHelp") == 0) {
      findChild<TAction*>(QStringLiteral("ActionHelp"))->setText(translate_->TranslateText(QString::fromLatin1(c.english)));
      continue;
    }
    SetCaption(c.name, QString::fromLatin1(c.english));
  }
  SetNotesVisible(settings_->GetShowNotes());
  grid_manager_->StoreAndRefresh();
}

void TFormMain::SetNotesVisible(bool shown) {
  findChild<TAction*>(QStringLiteral("ActionToggleShowNotes"))
      ->setText(translate_->TranslateText(shown ? QStringLiteral("Hide Notes") : QStringLiteral("Show Notes")));
  FormResize();
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  RunGuarded([this] { FormShow(); });
}

void TFormMain::FormShow() {
  FreeFormSplash();
  repaint();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  StorePlacement();
  QMainWindow::closeEvent(event);
}

void TFormMain::StorePlacement() {
  if (placement_stored_ || !settings_) return;
  placement_stored_ = true;
  settings_->SetWindowPlacement(saveGeometry());
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunGuarded([this] { FormResize(); });
}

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
  splitter_right_->Follow();
  lamp_strip_->setGeometry(0, panel_gauges_->height() - 25, gauges, 25);
  PanelOrvellResize();
  MainPanelLeftResize();

  const int table_width = w - gauges - kTableLeft - 10;
  const bool notes = settings_ && settings_->GetShowNotes();
  const int table_height = notes ? h - 175 : h - 65;
  table_->setGeometry(kTableLeft, kTableTop, table_width, table_height);
  if (notes) {
    const int top = table_->y() + table_->height() + 5;
    notes_->setGeometry(kTableLeft, top, table_width, h - top - status_height - 10);
    notes_->show();
  } else {
    notes_->hide();
  }
  panel_table_title_->resize(table_width, panel_table_title_->height());
  label_table_title_->setGeometry(0, 0, panel_table_title_->width(), panel_table_title_->height());
  panel_table_title_->raise();
  table_->raise();
  notes_->raise();

  int others = 0;
  for (int i = 0; i < TStatusBar::kPanelCount; ++i) {
    if (i != 1) others += status_bar_->PanelWidth(i);
  }
  status_bar_->SetPanelWidth(1, w - 10 - others);
}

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
  panel_orvell_->move(0, 0);
  panel_orvell_->resize(std::min(265, panel_gauges_->width()), panel_orvell_->height());
  for (const char* name : {"ImageOrvell1", "ImageOrvell2"}) {
    if (auto* picture = panel_orvell_->findChild<QLabel*>(QString::fromLatin1(name))) {
      picture->move(static_cast<int>(std::trunc(panel_orvell_->width() * 0.5 - picture->width() * 0.5)), 0);
    }
  }
}

void TFormMain::SplitterRightMoved() {
  const int right_width = main_panel_right_->width();
  gauge_share_ = right_width == 0 ? kDefaultGaugeShare
                                  : static_cast<double>(panel_gauges_->width()) / static_cast<double>(right_width);
  FormResize();
}

void TFormMain::MenuExitClick() { close(); }

void TFormMain::ActionToggleShowNotesExecute() {
  settings_->SetShowNotes(!settings_->GetShowNotes());
  SetNotesVisible(settings_->GetShowNotes());
}

void TFormMain::ActionExpandTreeViewExecute() { tree_manager_->ExpandAll(); }
void TFormMain::ActionCollapseTreeViewExecute() { tree_manager_->CollapseAll(); }

void TFormMain::ActionHelpExecute() {
  platform::Shell().OpenLocalFile(platform::Shell().ProgramFolder() + QStringLiteral("/Help/index.html"));
}

void TFormMain::ActionWhatsNewExecute() {
  platform::Shell().OpenLocalFile(platform::Shell().ProgramFolder() + QStringLiteral("/Whats New/index.html"));
}

void TFormMain::ActionAdvanceDemoteMapExecute() {}

void TFormMain::ImageLogoDblClick() { Sound().PlaySound(QStringLiteral("YEEHA")); }

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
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
// created does nothing, as any such command does.
void TFormMain::ActionGetMapExecute() {}
void TFormMain::ActionSendMapExecute() {}
void TFormMain::ActionGetTableExecute() {}
void TFormMain::ActionSetTableExecute() {}
void TFormMain::ActionOpenMapExecute() {}
void TFormMain::ActionImportOVMExecute() {}
void TFormMain::ActionSaveMapExecute() {}
void TFormMain::ActionCloseMapExecute() {}
void TFormMain::ActionDeviceInformationExecute() {}
void TFormMain::ActionDeviceErrorInformationExecute() {}
void TFormMain::ActionEnvironmentOptionsExecute() {}
void TFormMain::ActionAboutExecute() {}
void TFormMain::ActionSynchronizeDevicesExecute() {}
void TFormMain::MenuUpdateFirmwareClick() {}
void TFormMain::ActionConfigureO2Execute() {}
void TFormMain::ActionConfigureJ1850Execute() {}

void TFormMain::ActionCalibrateTPSExecute() {}
void TFormMain::ActionCalibrateSpeedExecute() {}
void TFormMain::ActionCalibrateGearExecute() {}
void TFormMain::ActionConfigureFeaturesExecute() {}
void TFormMain::ActionConfigureEngineTempExecute() {}
void TFormMain::ActionConfigurePressureExecute() {}
void TFormMain::ActionConfigureAdjustmentsExecute() {}
void TFormMain::ActionConfigureMapSwitchExecute() {}
void TFormMain::ActionConfigureQuickShiftExecute() {}
void TFormMain::ActionConfigureAccelPumpExecute() {}
void TFormMain::ActionConfigureStartFuelExecute() {}
void TFormMain::ActionConfigureAutoTuneExecute() {}
void TFormMain::ActionConfigureLaunchControlExecute() {}
void TFormMain::ActionConfigureSpeedLimitExecute() {}

}  // namespace app
