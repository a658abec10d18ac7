#pragma once

namespace update_dialog {

// Registers how the main window creates the firmware update dialog on each
// device-list change ("FormUpdateFirmware") and shows the newest one
// ("MenuUpdateFirmware").
void RegisterForms();

}  // namespace update_dialog
