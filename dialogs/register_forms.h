#pragma once

namespace dialogs {

// Registers with the main window how each configuration dialog opens.
void RegisterForms();

}  // namespace dialogs
