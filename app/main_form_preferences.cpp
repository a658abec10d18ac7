// The main window's notes area, map backups and environment options.

#include "app/environment_options_form.h"
#include "app/gauge_manager.h"
#include "app/kor_notes_manager.h"
#include "app/main_form.h"
#include "app/map_backup.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "map/map.h"
#include "platform/qt/dialog_service.h"

namespace app {

// Tells the notes manager how many positions the primary map has, then loads the names of
// positions 1 and 2 into note slots 0 and 1. Positions with any other number get no slot, so a
// position numbered 2 fills slot 1 even when it is the only one.
void TFormMain::ShowNotes() {
  const map::TKorDeviceMap& primary = *displayed_map_->GetPrimaryMap();
  notes_manager_->SetMapCount(primary.Positions.Count());
  for (const map::TKorPosition* position : primary.Positions.Snapshot()) {
    if (position->Number == 1 || position->Number == 2) {
      notes_manager_->SetNote(static_cast<int>(position->Number) - 1, position->Name);
    }
  }
}

// Writes note slots 0 and 1 back into the names of positions 1 and 2. The save command calls this
// before it asks for a position, so typed notes go into the file.
void TFormMain::StoreNotesInPositions() {
  for (map::TKorPosition* position : displayed_map_->GetPrimaryMap()->Positions.Snapshot()) {
    if (position->Number == 1 || position->Number == 2) {
      position->Name = notes_manager_->GetNote(static_cast<int>(position->Number) - 1);
    }
  }
}

// Returns 0 when the backup is written. Otherwise it shows the path the backup reports as failed
// and returns -1.
int TFormMain::BackupMap(const map::TKorMap& map) {
  if (map_backup_->Backup(&map) == 0) return 0;
  platform::Dialogs().Error(translate_->TranslateText(QStringLiteral("The map backup could not be written:")) +
                                QStringLiteral("\r\n") + map_backup_->FailedPath(),
                            this);
  return -1;
}

void TFormMain::ActionEnvironmentOptionsExecute() {
  TFormEnvironmentOptions form(this, settings_.get());
  platform::Dialogs().RunModal(form);
  repaint();
  // The repaint follows the modal form whether or not it ended with Done. Settings and manual
  // gauges are applied only when it did.
  if (!form.Done()) return;
  ApplySettings();
  gauge_manager_->SetManualGauges(settings_->GetManualGauges());
}

}  // namespace app
