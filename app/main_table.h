#pragma once

#include <QWidget>

#include "app/string_grid_panel.h"

namespace app {

// The main window's table panel with the window's colours, fonts, titles and
// a 5 x 5 grid with one fixed row and column.
TStringGridPanel* CreateMainTable(QWidget* parent);

// The "Table Row Height" setting: 0 small, 1 medium, 2 large rows with a
// matching font; any other value leaves the grid as it is.
void ApplyTableRowHeight(TStringGridPanel& table, int setting);

}  // namespace app
