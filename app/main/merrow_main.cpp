#include "app/merrow_entry.h"
#include "dialogs/register_forms.h"

int main(int argc, char** argv) {
  dialogs::RegisterForms();
  return app::WinMain(argc, argv);
}
