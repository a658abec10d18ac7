/*
 * Creates and styles the main window's string grid and later resizes its rows for a user setting.
 * CreateMainTable sets the colours, fonts, axis titles, the grid size and the default cell sizes.
 * ApplyTableRowHeight later changes only the row height and the grid font size, keeping every
 * other font property.
 */
#include "app/main_table.h"

namespace app {

TStringGridPanel* CreateMainTable(QWidget* parent) {
  auto* table = new TStringGridPanel(parent);
  table->setObjectName(QStringLiteral("Table"));
  // The colours are given as raw values through TColor::FromValue; only white comes from a named
  // constant.
  table->SetColor(TColor::FromValue(4934475));
  table->SetGridOptions(controls::goVertLine | controls::goHorzLine | controls::goRangeSelect);
  table->SetSelectedColor(TColor::FromValue(8421504));
  table->SetSelectedBlendColor(TColor::FromValue(12632256));
  table->SetTextHighlightColor(TColor::FromValue(65535));
  table->SetTextFixedHighlightColor(TColor::FromValue(65280));
  table->SetTextFixedColor(platform::clWhite);
  table->SetFixedColor(TColor::FromValue(1776411));
  controls::TFont grid_font;
  grid_font.SetHeight(-9);
  grid_font.SetStyle(controls::fsBold);
  table->SetGridFont(grid_font);
  controls::TFont axis_font;
  axis_font.SetHeight(-11);
  axis_font.SetColor(platform::clWhite);
  table->SetAxisFont(axis_font);
  table->SetXAxisTitle(QStringLiteral("X AXIS"));
  table->SetYAxisTitle(QStringLiteral("Y AXIS"));
  table->SetColCount(5);
  table->SetRowCount(5);
  table->SetFixedRows(1);
  table->SetFixedCols(1);
  table->SetDefaultRowHeight(18);
  table->SetDefaultColWidth(45);
  return table;
}

void ApplyTableRowHeight(TStringGridPanel& table, int setting) {
  int height = 0;
  int size = 0;
  // Each setting picks a row height and font size together, for example setting 1 gives 20 pixel
  // rows with a 9 point font.
  switch (setting) {
    case 0: height = 15, size = 7; break;
    case 1: height = 20, size = 9; break;
    case 2: height = 35, size = 12; break;
    // Any other setting returns before anything is changed, so the grid keeps its current height
    // and font.
    default: return;
  }
  table.SetDefaultRowHeight(height);
  // The current grid font is read back so its style and colour survive and only the size changes.
  controls::TFont font = table.GetGridFont();
  font.SetSize(size);
  table.SetGridFont(font);
}

}  // namespace app
