/*
 * Holds process-wide hooks for the dialogs layer: a position chooser, an auto-tune method chooser
 * and a name-to-factory registry of map tool windows. Each lives in a function-local static
 * created on first use. Callers install hooks through the Set and Register functions and reach
 * them through the Select and Create functions. Every call first takes a copy of the hook it runs,
 * so the hook can be replaced while it runs.
 */
#include "app/map_form_openers.h"

#include <map>

namespace app {
namespace {

TPositionChooser& PositionChooser() {
  static TPositionChooser chooser;
  return chooser;
}

TAutoTuneMethodChooser& MethodChooser() {
  static TAutoTuneMethodChooser chooser;
  return chooser;
}

// std::less<> makes the comparison transparent, so find() can look up a std::string_view without
// building a std::string.
std::map<std::string, TMapToolFormFactory, std::less<>>& Factories() {
  static std::map<std::string, TMapToolFormFactory, std::less<>> factories;
  return factories;
}

int ChoosePosition(QWidget* owner, const QPoint& at, bool maps) {
  // A copy: the chooser may install another while it runs.
  TPositionChooser chooser = PositionChooser();
  if (!chooser) return -1;
  const int answer = chooser(owner, at, maps);
  // Any answer other than 1 or 2 is treated as cancelled and becomes -1.
  return answer == 1 || answer == 2 ? answer : -1;
}

}  // namespace

void SetPositionChooser(TPositionChooser chooser) { PositionChooser() = std::move(chooser); }

int SelectPosition(QWidget* owner, const QPoint& at) { return ChoosePosition(owner, at, false); }

int SelectMap(QWidget* owner, const QPoint& at, const map::TKorDeviceMap*) { return ChoosePosition(owner, at, true); }

void SetAutoTuneMethodChooser(TAutoTuneMethodChooser chooser) { MethodChooser() = std::move(chooser); }

bool SelectAutoTuneMethod(bool style_allowed, bool devices_allowed, TAutoTuneMethod& method) {
  TAutoTuneMethodChooser chooser = MethodChooser();
  if (!chooser) return false;
  TAutoTuneMethod answer;
  // The chooser writes into a local, so the caller's method is left untouched when the chooser
  // cancels.
  if (!chooser(style_allowed, devices_allowed, answer)) return false;
  method = answer;
  return true;
}

void RegisterMapToolForm(std::string_view name, TMapToolFormFactory factory) {
  if (factory) {
    // Assigning through operator[] adds the name or replaces the factory already stored under it.
    Factories()[std::string(name)] = std::move(factory);
  } else if (auto it = Factories().find(name); it != Factories().end()) {
    Factories().erase(it);
  }
}

std::unique_ptr<TMapToolForm> CreateMapToolForm(std::string_view name, const TMapToolFormArgs& args) {
  auto it = Factories().find(name);
  if (it == Factories().end()) return nullptr;
  // Copied out of the map so that a registration made while the factory runs cannot destroy it
  // mid-call.
  TMapToolFormFactory factory = it->second;
  return factory(args);
}

}  // namespace app
