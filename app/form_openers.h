#pragma once

#include <QPoint>

#include <functional>
#include <string>
#include <string_view>

namespace map {
class TKorDeviceMap;
}

namespace app {

class TFormMain;

// The windows built above the main window (the configuration dialogs, the
// firmware update) register here how they open, under the name of the
// action or menu item that opens them; the main window's handlers open
// them by that name. The program registers every window before the main
// window is created; a test registers the ones it drives.
using TFormOpener = std::function<void(TFormMain& main)>;

// Replaces any opener registered under the name; an empty opener removes it.
void RegisterFormOpener(const std::string& name, TFormOpener opener);
// Runs the opener registered under the name; false (and nothing done) when
// none is.
bool OpenForm(std::string_view name, TFormMain& main);
bool HasFormOpener(std::string_view name);

// The map position chooser is a window of the layer above as well. It asks
// which position of the device map (1 or 2) to use, shown at a point on
// the screen, and answers 1, 2 or -1 (cancelled).
using TMapPositionChooser =
    std::function<int(TFormMain& owner, const map::TKorDeviceMap& deviceMap, const QPoint& at)>;
// Replaces the registered chooser; an empty one removes it.
void RegisterMapPositionChooser(TMapPositionChooser chooser);
// The registered chooser's answer; -1 when none is registered.
int SelectMapPosition(TFormMain& owner, const map::TKorDeviceMap& deviceMap, const QPoint& at);

}  // namespace app
