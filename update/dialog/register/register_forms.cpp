/*
 * Registers two named openers with the main window: one builds the update dialog owned by the main
 * window, gives it the hardware groups and stores it there; the other shows the stored dialog
 * modally and does nothing while none exists.
 */
#include "update/dialog/register/register_forms.h"

#include <QDialog>
#include <QObject>

#include "app/form_openers.h"
#include "app/main_form.h"
#include "platform/qt/dialog_service.h"
#include "update/dialog/update_firmware_form.h"

namespace update_dialog {

void RegisterForms() {
  app::RegisterFormOpener("FormUpdateFirmware", [](app::TFormMain& main) {
    auto* form = new update::TFormUpdateFirmware(&main, main.ChannelWatch(), main.DevManager());
    form->SetHardwareGroups(main.FirmwareGroupFirst(), main.FirmwareGroupSecond());
    // Keeps the main window's update-running flag in step with the dialog's busy state.
    QObject::connect(form, &update::TFormUpdateFirmware::BusyChanged, &main,
                     [&main](bool busy) { main.SetUpdateRunning(busy); });
    main.SetUpdateFirmwareForm(form);
  });
  app::RegisterFormOpener("MenuUpdateFirmware", [](app::TFormMain& main) {
    if (QDialog* form = main.UpdateFirmwareForm()) platform::Dialogs().RunModal(*form);
  });
}

}  // namespace update_dialog
