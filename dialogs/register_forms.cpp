#include "dialogs/register_forms.h"

#include "app/form_openers.h"
#include "app/main_form.h"
#include "dialogs/tps_form.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {

void RegisterForms() {
  app::RegisterFormOpener("ActionCalibrateTPS", [](app::TFormMain& main) {
    TFormTPS form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
}

}  // namespace dialogs
