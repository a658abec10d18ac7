#pragma once

#include <functional>
#include <string>
#include <string_view>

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

}  // namespace app
