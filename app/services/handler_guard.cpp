/*
 * Shows an escaped handler exception in an error box with an OK button, captioned with the
 * application's display name.
 */
#include "app/services/handler_guard.h"

#include <QGuiApplication>

#include "platform/qt/dialog_service.h"

namespace app {

void ShowHandlerException(const QString& message) {
  platform::Dialogs().MessageDlg(message, platform::TMsgDlgType::mtError, platform::mbOK,
                                 QGuiApplication::applicationDisplayName());
}

}  // namespace app
