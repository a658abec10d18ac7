#pragma once

// The main window over simulated HID with no modules, its map tools and
// map tools menu, and small map builders for the tests of the map tools
// and the windows they open.

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "../app/menu_items.h"
#include "../map/map_fixture.h"
#include "app/main_form.h"
#include "app/map_tools.h"
#include "app/services/window_parts.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "platform/hid_backend.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/sim_hid_transport.h"

namespace map_tools_test {

using app_test::Item;
using app_test::SubMenu;

inline QStringList Captions(const QMenu* menu) {
  QStringList out;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      out << QStringLiteral("-");
    } else if (const auto* item = qobject_cast<const app::TMenuItem*>(action)) {
      out << item->Caption();
    } else {
      out << action->text();
    }
  }
  return out;
}

// Opens the menu as the user does; what its opening sets up runs.
inline void Open(QMenu* menu) {
  ASSERT_NE(menu, nullptr);
  menu->popup(QPoint(20, 20));
}

// Position p of a device map: RPM axis of `rpm_count` points from 500 in
// steps of `rpm_step`, TPS axis of 5 points from 0 in steps of 25, and the
// fuel tables in the layout (none for 0).
inline void AddPosition(map::TKorDeviceMap& dm, std::uint32_t p, map::TKorTableLayout fuel = map::kLayoutBasic,
                        int rpm_count = 8, double rpm_step = 500) {
  map_test::AddAxis(dm, p, map::kAxisRPM, rpm_count, 500, rpm_step);
  map_test::AddAxis(dm, p, map::kAxisTPS, 5, 0, 25);
  if (fuel != 0) {
    map::TKorMapBuilder builder;
    ASSERT_EQ(builder.AddTables(dm, p, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, fuel), 0);
  }
}

inline map::TKorAxis* PressureAxis(const map::TKorDeviceMap& dm, std::uint32_t p) {
  return dm.Axes.Find(map::kAxisByPosition | map::kAxisByKind, p, map::kAxisPressure, 0);
}

inline bool HasPressure(const map::TKorDeviceMap& dm, std::uint32_t p, std::uint8_t letter) {
  return dm.HasTable(p, letter, map::kAxisRPM, map::kAxisPressure);
}

inline bool HasTps(const map::TKorDeviceMap& dm, std::uint32_t p, std::uint8_t letter) {
  return dm.HasTable(p, letter, map::kAxisRPM, map::kAxisTPS);
}

// Sets every cell of the position's tables of that letter.
inline void Fill(const map::TKorDeviceMap& dm, std::uint32_t p, std::uint8_t letter, double value) {
  for (map::TKorTableData* table : dm.Positions.Find(p)->Tables.Snapshot()) {
    if (table->GetTypeLetter() != letter) continue;
    for (int y = 0; y < table->GetYCount(); ++y) {
      for (int x = 0; x < table->GetXCount(); ++x) table->SetValue(x, y, value);
    }
  }
}

class MapToolsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
    main_ = std::make_unique<app::TFormMain>();
    root_ = main_->findChild<QMenu*>(QStringLiteral("MenuMapTools"));
    ASSERT_NE(root_, nullptr);
    tools_ = main_->MapTools();
    ASSERT_NE(tools_, nullptr);
    // Count the reports on their way to the main window.
    auto to_window = tools_->OnMapChanged;
    tools_->OnMapChanged = [this, to_window](app::TMapTools* tools) {
      ++reports_;
      to_window(tools);
    };
  }
  void TearDown() override {
    main_.reset();
    platform::SetHidBackend(previous_backend_);
  }

  map::TKorMap& Map() { return *main_->DisplayedMap(); }
  map::TKorDeviceMap& Primary() { return *Map().GetPrimaryMap(); }
  map::TKorDeviceMap& Secondary() { return *Map().GetSecondaryMap(); }
  map::TKorDeviceMap& Ignition() { return *Map().GetIgnitionMap(); }
  // The displayed map shown again after the test changed it.
  void Show() { tools_->SetMap(main_->DisplayedMap()); }

  // The position menu: under the root for a map of one position, else
  // under "Position n". Opening it runs its enabling rules.
  QMenu* PositionMenu(std::uint32_t p = 0) {
    Open(root_);
    if (p == 0) return root_;
    QMenu* item = SubMenu(root_, QStringLiteral("Position ") + QString::number(p));
    Open(item);
    return item;
  }
  QMenu* PressureMenu(std::uint32_t p = 0) {
    QMenu* menu = SubMenu(PositionMenu(p), QStringLiteral("Pressure Table(s)"));
    Open(menu);
    return menu;
  }
  QMenu* AutoTuneMenu(std::uint32_t p = 0) {
    QMenu* menu = SubMenu(PositionMenu(p), QStringLiteral("Auto Tune Tables"));
    Open(menu);
    return menu;
  }
  // Opens the sub-menu and clicks the item.
  void Click(QMenu* menu, const char* caption) {
    QAction* item = Item(menu, QString::fromLatin1(caption));
    ASSERT_NE(item, nullptr) << caption;
    ASSERT_TRUE(item->isEnabled()) << caption;
    item->trigger();
  }

  QTemporaryDir settings_dir_;
  std::shared_ptr<platform::HidBackend> previous_backend_;
  std::unique_ptr<app::TFormMain> main_;
  QMenu* root_ = nullptr;
  app::TMapTools* tools_ = nullptr;
  int reports_ = 0;
};

}  // namespace map_tools_test
