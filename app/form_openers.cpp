#include "app/form_openers.h"

#include <map>

namespace app {
namespace {

std::map<std::string, TFormOpener, std::less<>>& Openers() {
  static std::map<std::string, TFormOpener, std::less<>> openers;
  return openers;
}

}  // namespace

void RegisterFormOpener(const std::string& name, TFormOpener opener) {
  if (opener) {
    Openers()[name] = std::move(opener);
  } else {
    Openers().erase(name);
  }
}

bool OpenForm(std::string_view name, TFormMain& main) {
  auto it = Openers().find(name);
  if (it == Openers().end()) return false;
  // A copy: the opener may register or remove openers while it runs.
  TFormOpener opener = it->second;
  opener(main);
  return true;
}

bool HasFormOpener(std::string_view name) { return Openers().find(name) != Openers().end(); }

}  // namespace app
