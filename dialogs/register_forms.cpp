#include "dialogs/register_forms.h"

#include "app/form_openers.h"
#include "app/gauge_manager.h"
#include "app/main_form.h"
#include "dialogs/engine_temp_form.h"
#include "dialogs/gear_form.h"
#include "dialogs/map_switch_form.h"
#include "dialogs/pressure_form.h"
#include "dialogs/speed_form.h"
#include "dialogs/tps_form.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {

void RegisterForms() {
  app::RegisterFormOpener("ActionCalibrateTPS", [](app::TFormMain& main) {
    TFormTPS form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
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
}

}  // namespace dialogs
