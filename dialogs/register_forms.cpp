#include "dialogs/register_forms.h"

#include <QWidget>

#include "app/form_openers.h"
#include "app/main_form.h"
#include "app/map_form_openers.h"
#include "dialogs/map_position_select_form.h"
#include "dialogs/select_auto_tune_method_form.h"
#include "dialogs/tps_form.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {

void RegisterForms() {
  app::RegisterFormOpener("ActionCalibrateTPS", [](app::TFormMain& main) {
    TFormTPS form(&main, main.Network(), main.ChanManager());
    platform::Dialogs().RunModal(form);
  });
  app::SetPositionChooser([](QWidget* owner, const QPoint& at, bool maps) {
    TFormMapPositionSelect chooser(owner);
    const int answer = maps ? chooser.SelectMap(at.x(), at.y(), nullptr) : chooser.SelectPosition(at.x(), at.y());
    // The window under the chooser repaints at once.
    if (owner != nullptr) owner->repaint();
    return answer;
  });
  app::SetAutoTuneMethodChooser([](bool style_allowed, bool devices_allowed, app::TAutoTuneMethod& method) {
    TFormSelectAutoTuneMethod chooser(nullptr, style_allowed, devices_allowed);
    if (!chooser.Execute()) return false;
    method.devices = chooser.Devices();
    method.style = chooser.Style();
    return true;
  });
}

}  // namespace dialogs
