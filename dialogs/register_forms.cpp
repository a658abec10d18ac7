/*
 * Registers every configuration dialog with the application: main window actions, Configure
 * buttons in the feature selection, the position and auto tune method choosers, and two map tool
 * forms. Each opener builds its dialog on the stack, runs it modal through the platform dialog
 * service and destroys it when the lambda returns. Only the openers that apply results read the
 * dialog's Done flag or fields afterward, and then only after the modal run ends. Map tool forms
 * are instead created on the heap and wrapped so the map tools can run them and collect their
 * result map.
 */
#include "dialogs/register_forms.h"

#include <QWidget>

#include <algorithm>
#include <memory>

#include "app/form_openers.h"
#include "app/gauge_manager.h"
#include "app/main_form.h"
#include "app/map_form_openers.h"
#include "dialogs/accel_pump_form.h"
#include "dialogs/advance_demote_form.h"
#include "dialogs/auto_tune_form.h"
#include "dialogs/engine_temp_form.h"
#include "dialogs/feature_select_form.h"
#include "dialogs/fuel_adjustment_form.h"
#include "dialogs/gear_form.h"
#include "dialogs/j1850_form.h"
#include "dialogs/launch_control_form.h"
#include "dialogs/map_position_select_form.h"
#include "dialogs/map_switch_form.h"
#include "dialogs/o2_form.h"
#include "dialogs/pressure_form.h"
#include "dialogs/pressure_table_form.h"
#include "dialogs/quick_shift_form.h"
#include "dialogs/select_auto_tune_method_form.h"
#include "dialogs/speed_limiter_form.h"
#include "dialogs/speed_form.h"
#include "dialogs/start_fuel_form.h"
#include "dialogs/tps_form.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {
namespace {

// A map-building dialog as the map tools run it.
template <typename Form>
class TMapToolFormOf : public app::TMapToolForm {
 public:
  // The wrapper owns the form; it is destroyed with the wrapper, which the map tools receive as a
  // unique_ptr.
  explicit TMapToolFormOf(std::unique_ptr<Form> form) : form_(std::move(form)) {}
  // Runs the form modally; Done and ResultMap are meant to be read after this returns.
  void ShowModal() override { platform::Dialogs().RunModal(*form_); }
  bool Done() const override { return form_->Done; }
  map::TKorMap* ResultMap() const override { return form_->ResultMap(); }

 private:
  std::unique_ptr<Form> form_;
};

}  // namespace

// Call once before any action, feature button or chooser is used; every registration is keyed by
// action name, feature name or form id.
void RegisterForms() {
  app::RegisterFormOpener("ActionCalibrateTPS", [](app::TFormMain& main) {
    // The main window owns the dialog as its Qt parent; it is still a stack object destroyed at
    // the end of the lambda.
    TFormTPS form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionConfigureQuickShift", [](app::TFormMain& main) {
    TFormQuickShift form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  // The same dialogs from the feature selection's Configure buttons, owned
  // by that dialog.
  TFormFeatureSelect::RegisterFeatureDialog(QStringLiteral("Quick Shifter"), [](TFormFeatureSelect& owner) {
    // Same quick shifter dialog as the main window action, but parented to the feature selection
    // so it appears over it.
    TFormQuickShift form(&owner, owner.Network(), owner.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  TFormFeatureSelect::RegisterFeatureDialog(QStringLiteral("Accel Pump"), [](TFormFeatureSelect& owner) {
    TFormAccelPump form(&owner, owner.Network(), owner.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  TFormFeatureSelect::RegisterFeatureDialog(QStringLiteral("Startup Fuel"), [](TFormFeatureSelect& owner) {
    TFormStartFuel form(&owner, owner.Network(), owner.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionConfigureAccelPump", [](app::TFormMain& main) {
    TFormAccelPump form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionConfigureStartFuel", [](app::TFormMain& main) {
    TFormStartFuel form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  // The feature selection belongs to the application, not to the main
  // window. The main window follows its flags only after a complete OK.
  app::RegisterFormOpener("ActionConfigureFeatures", [](app::TFormMain& main) {
    // No owner, so the dialog is not a child of the main window.
    TFormFeatureSelect form(nullptr, main.Network(), main.ChanManager());
    // Only dialogs that are auto tune sensor dialogs reach the main window; any other dialog
    // passed in is ignored.
    form.OnSensorCountChanged = [&main](QDialog& dialog) {
      if (auto* auto_tune = dynamic_cast<app::TAutoTuneSensorDialog*>(&dialog)) {
        main.ChangeAutoTuneSensorCount(auto_tune);
      }
    };
    platform::Dialogs().RunModal(form);
    // Focus goes back to the main window after the ownerless dialog closes.
    main.activateWindow();
    // Feature flags change only on a completed OK; a cancelled dialog leaves both unchanged.
    if (form.Done) {
      main.SetAutoTuneFeature(form.AutoTuneEnabled);
      main.SetMapSwitchFeature(form.MapSwitchEnabled);
    }
  });
  app::SetPositionChooser([](QWidget* owner, const QPoint& at, bool maps) {
    TFormMapPositionSelect chooser(owner);
    // In map mode the chooser uses SelectMap with a null third argument, otherwise SelectPosition;
    // both receive the screen point.
    const int answer = maps ? chooser.SelectMap(at.x(), at.y(), nullptr) : chooser.SelectPosition(at.x(), at.y());
    // The window under the chooser repaints at once.
    if (owner != nullptr) owner->repaint();
    return answer;
  });
  // Returns false on cancel without touching method; on OK both fields are filled from the
  // chooser.
  app::SetAutoTuneMethodChooser([](bool style_allowed, bool devices_allowed, app::TAutoTuneMethod& method) {
    TFormSelectAutoTuneMethod chooser(nullptr, style_allowed, devices_allowed);
    if (!chooser.Execute()) return false;
    method.devices = chooser.Devices();
    method.style = chooser.Style();
    return true;
  });
  app::RegisterFormOpener("ActionCalibrateSpeed", [](app::TFormMain& main) {
    TFormSpeed form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionCalibrateGear", [](app::TFormMain& main) {
    TFormGear form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionConfigureEngineTemp", [](app::TFormMain& main) {
    TFormEngineTemp form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
    // Gauge follows the dialog's input flag only after OK; the same holds for pressure below.
    if (form.Done) main.GaugeManager()->SetEngineTempEnabled(form.InputEnabled);
  });
  app::RegisterFormOpener("ActionConfigurePressure", [](app::TFormMain& main) {
    TFormPressure form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
    if (form.Done) main.GaugeManager()->SetPressureEnabled(form.InputEnabled);
  });
  app::RegisterFormOpener("ActionConfigureMapSwitch", [](app::TFormMain& main) {
    TFormMapSwitch form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
    if (!form.Done) return;
    main.SetMapSwitchFeature(form.MapSwitchEnabled);
    // The module's auto tune went off with the map switch turned on.
    if (form.MapSwitchEnabled) main.SetAutoTuneFeature(false);
  });
  // Auto tune: a changed O2 sensor count goes to the main window's map
  // update first, directly or through the feature selection.
  app::RegisterFormOpener("ActionConfigureAutoTune", [](app::TFormMain& main) {
    TFormAutoTune form(&main, main.Network(), main.ChanManager());
    // From the main window the sensor count change goes straight to it; from the feature selection
    // (below) it goes to the owner's OnO2SensorsChanged.
    form.OnSensorCountChanged = [&main](TFormAutoTune& dialog) { main.ChangeAutoTuneSensorCount(&dialog); };
    platform::Dialogs().RunModal(form);
  });
  TFormFeatureSelect::RegisterFeatureDialog(QStringLiteral("Auto Tune"), [](TFormFeatureSelect& owner) {
    TFormAutoTune form(&owner, owner.Network(), owner.ChanManager());
    form.OnSensorCountChanged = [&owner](TFormAutoTune& dialog) { owner.OnO2SensorsChanged(dialog); };
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionConfigureO2", [](app::TFormMain& main) {
    TFormO2 form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  // The engine data bus, the in-field fuel trims, launch control and the
  // speed limiter. The gauges follow the bus channels once the module has
  // them.
  app::RegisterFormOpener("ActionConfigureJ1850", [](app::TFormMain& main) {
    TFormJ1850 form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
    if (!form.Done) return;
    // Bytes are copied from the dialog's record into a zeroed gauge record, and handed on only
    // when a gauge manager exists.
    app::TGaugeManager::TJ1850Record record{};
    std::copy(form.Record.bytes.begin(), form.Record.bytes.end(), record.begin());
    if (main.GaugeManager() != nullptr) main.GaugeManager()->SetJ1850Record(record);
  });
  app::RegisterFormOpener("ActionConfigureAdjustments", [](app::TFormMain& main) {
    TFormFuelAdjustment form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionConfigureLaunchControl", [](app::TFormMain& main) {
    TFormLaunchControl form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::RegisterFormOpener("ActionConfigureSpeedLimit", [](app::TFormMain& main) {
    TFormSpeedLimiter form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  TFormFeatureSelect::RegisterFeatureDialog(QStringLiteral("Launch Control"), [](TFormFeatureSelect& owner) {
    TFormLaunchControl form(&owner, owner.Network(), owner.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  TFormFeatureSelect::RegisterFeatureDialog(QStringLiteral("Speed Limiter"), [](TFormFeatureSelect& owner) {
    TFormSpeedLimiter form(&owner, owner.Network(), owner.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  // Factories return a heap form inside TMapToolFormOf, constructed from the caller's arguments;
  // the pressure table takes only owner, position and map.
  app::RegisterMapToolForm(app::kAdvanceDemoteForm, [](const app::TMapToolFormArgs& args) {
    return std::make_unique<TMapToolFormOf<TFormAdvanceDemote>>(std::make_unique<TFormAdvanceDemote>(
        args.owner, args.position, args.map, args.network, args.chan_manager));
  });
  app::RegisterMapToolForm(app::kPressureTableForm, [](const app::TMapToolFormArgs& args) {
    return std::make_unique<TMapToolFormOf<TFormPressureTable>>(
        std::make_unique<TFormPressureTable>(args.owner, args.position, args.map));
  });
}

}  // namespace dialogs
