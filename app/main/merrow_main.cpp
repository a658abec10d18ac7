/*
 * Registers both dialog form sets, then runs the program's entry point.
 */
#include "app/merrow_entry.h"
#include "dialogs/register_forms.h"
#include "update/dialog/register/register_forms.h"

int main(int argc, char** argv) {
  dialogs::RegisterForms();
  update_dialog::RegisterForms();
  return app::WinMain(argc, argv);
}
