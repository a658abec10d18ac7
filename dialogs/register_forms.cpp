#include "dialogs/register_forms.h"

#include "app/form_openers.h"

namespace dialogs {

void RegisterForms() {}

}  // namespace dialogs
