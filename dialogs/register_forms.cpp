#include "dialogs/register_forms.h"

#include "app/form_openers.h"
#include "app/main_form.h"
#include "dialogs/feature_select_form.h"
#include "dialogs/tps_form.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {

void RegisterForms() {
  app::RegisterFormOpener("ActionCalibrateTPS", [](app::TFormMain& main) {
    TFormTPS form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  // The feature selection belongs to the application, not to the main
  // window. The main window follows its flags only after a complete OK.
  app::RegisterFormOpener("ActionConfigureFeatures", [](app::TFormMain& main) {
    TFormFeatureSelect form(nullptr, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
    main.activateWindow();
    if (form.Done) {
      main.SetAutoTuneFeature(form.AutoTuneEnabled);
      main.SetMapSwitchFeature(form.MapSwitchEnabled);
    }
  });
}

}  // namespace dialogs
