#pragma once

#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

namespace device {
class TChanManager;
}
namespace map {
class TKorDeviceMap;
class TKorMap;
class TKorNetwork;
}

namespace app {

// The small windows of the dialogs layer that the main window and the map
// tools open with arguments and read back: the position chooser, the
// auto-tune method chooser, and the windows that build a new map from one
// position of a map. The dialogs library installs them before the main
// window is created; a test installs the ones it drives. Without one
// installed, a chooser answers as if cancelled and a map window is not
// opened, which the callers treat as a window closed without OK.

// The position chooser at a screen point: 1, 2, or -1 when cancelled.
// `maps` asks for "Map 1" or "Map 2" (saving to a file) in place of
// "Position 1" or "Position 2" (sending).
using TPositionChooser = std::function<int(QWidget* owner, const QPoint& at, bool maps)>;
void SetPositionChooser(TPositionChooser chooser);
int SelectPosition(QWidget* owner, const QPoint& at);
// The device map is not used by the chooser.
int SelectMap(QWidget* owner, const QPoint& at, const map::TKorDeviceMap* device_map);

// How auto-tune tables are added: devices 0 the first fuel module only, 1
// both; style 0 on throttle position, 1 on pressure.
struct TAutoTuneMethod {
  int devices = 0;
  int style = 0;
};
// Answers false when cancelled. The chooser belongs to the application.
using TAutoTuneMethodChooser =
    std::function<bool(bool style_allowed, bool devices_allowed, TAutoTuneMethod& method)>;
void SetAutoTuneMethodChooser(TAutoTuneMethodChooser chooser);
bool SelectAutoTuneMethod(bool style_allowed, bool devices_allowed, TAutoTuneMethod& method);

// A modal window that builds a new map from one position of a map. The
// caller shows it, reads whether it was closed with OK and its result map
// (owned by the window, none when it built none), and frees it, which frees
// the result map.
class TMapToolForm {
 public:
  virtual ~TMapToolForm() = default;
  virtual void ShowModal() = 0;
  virtual bool Done() const = 0;
  virtual map::TKorMap* ResultMap() const = 0;
};

struct TMapToolFormArgs {
  QWidget* owner = nullptr;
  int position = 0;
  map::TKorMap* map = nullptr;
  map::TKorNetwork* network = nullptr;
  device::TChanManager* chan_manager = nullptr;
};

using TMapToolFormFactory = std::function<std::unique_ptr<TMapToolForm>(const TMapToolFormArgs& args)>;

// The names the map tools open.
inline constexpr std::string_view kAdvanceDemoteForm = "AdvanceDemote";
inline constexpr std::string_view kPressureTableForm = "PressureTable";

// Replaces any factory registered under the name; an empty one removes it.
void RegisterMapToolForm(std::string_view name, TMapToolFormFactory factory);
// The window registered under the name, or none.
std::unique_ptr<TMapToolForm> CreateMapToolForm(std::string_view name, const TMapToolFormArgs& args);

}  // namespace app
