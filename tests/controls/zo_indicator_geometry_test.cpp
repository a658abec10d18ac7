/*
 * Tests the geometry helpers that turn indicator text into cells and cells into polygons.
 * Parameterised cases pin exact segment and matrix-dot polygons for 80 x 160 and 80 x 140 cells.
 * Other tests cover segment thickness, how decimal points fold into cells, and the glyph tables.
 * Glyphs are strings of '0' and '1' with one character per polygon of the cell, the decimal point
 * last. Further tests cover splitting a cell into lit and unlit polygon lists, shifting and
 * appending point lists, and rotation about the origin or a centre in tenths of a degree.
 */
#include "controls/zo_indicator_geometry.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace controls;
using platform::TPoint;
using platform::TRect;

Tpoints Pts(std::initializer_list<TPoint> p) { return Tpoints(p); }

struct PolygonCase {
  const char* name;
  TZOIndicatorKind kind;
  TZOIndicatorStyle style;
  TRect cell;
  // A positive n selects a segment polygon. With n = 0, row and column select a matrix dot.
  int n;  // segment polygon; 0 with row/column for a matrix dot
  int row, column;
  Tpoints expected;
};

class PolygonTest : public ::testing::TestWithParam<PolygonCase> {};

TEST_P(PolygonTest, MatchesTheWorkedExample) {
  const PolygonCase& c = GetParam();
  ZOGlyphStyle style{c.kind, c.style, false};
  // Segment cases go to the segment builder and matrix cases to the dot builder.
  Tpoints got = c.n > 0 ? GetsinglePoly7segment(c.cell, c.n, style) : GetsinglePoly5x7matrix(c.cell, c.row, c.column, style);
  EXPECT_EQ(got, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, PolygonTest,
    ::testing::Values(
        PolygonCase{"segment 7", ik7segment, isNormal, {0, 0, 80, 160}, 7, 0, 0,
                    Pts({{16, 80}, {22, 73}, {52, 73}, {59, 80}, {52, 86}, {22, 86}})},
        PolygonCase{"segment 1", ik7segment, isNormal, {0, 0, 80, 160}, 1, 0, 0,
                    Pts({{10, 145}, {3, 132}, {8, 86}, {15, 80}, {21, 86}, {16, 132}})},
        PolygonCase{"decimal point", ik7segment, isNormal, {0, 0, 80, 160}, 8, 0, 0,
                    Pts({{59, 140}, {62, 133}, {71, 133}, {75, 140}, {71, 146}, {62, 146}})},
        PolygonCase{"upper colon dot", ik9segment, isNormal, {0, 0, 80, 160}, 8, 0, 0,
                    Pts({{35, 58}, {31, 50}, {35, 41}, {44, 41}, {48, 50}, {44, 58}})},
        PolygonCase{"nine-segment decimal point", ik9segment, isNormal, {0, 0, 80, 160}, 10, 0, 0,
                    Pts({{59, 140}, {62, 133}, {71, 133}, {75, 140}, {71, 146}, {62, 146}})},
        PolygonCase{"no polygon 9 in seven segments", ik7segment, isNormal, {0, 0, 80, 160}, 9, 0, 0,
                    Tpoints(6, TPoint{0, 0})},
        PolygonCase{"matrix dot", ik5x7matrix, isNormal, {0, 0, 80, 140}, 0, 2, 3,
                    Pts({{33, 20}, {42, 20}, {42, 34}, {33, 34}})},
        PolygonCase{"thick matrix dot", ik5x7matrix, isThick, {0, 0, 80, 140}, 0, 2, 3,
                    Pts({{33, 20}, {45, 20}, {45, 39}, {33, 39}})},
        PolygonCase{"tiny thin dot", ik5x7matrix, isThin, {0, 0, 10, 14}, 0, 1, 1,
                    Pts({{1, 0}, {2, 0}, {2, 1}, {1, 1}})}));

TEST(ThicknessTest, StylesHoverAndMinimums) {
  // A normal bar is a sixth of the cell width: 80 / 6 = 13.33. Hovering raises it to 16, and thick
  // hovered bars are 80 / 4.5 wide.
  EXPECT_NEAR(SegmentThickness(80, 160, isNormal, false), 80.0 / 6, 1e-12);
  EXPECT_NEAR(SegmentThickness(80, 160, isNormal, true), 16, 1e-12);
  EXPECT_NEAR(SegmentThickness(80, 160, isThick, true), 80 / 4.5, 1e-12);
  // In an 8-pixel cell the thicknesses are the whole numbers 2, 3 and 4, where a sixth of the
  // width alone would be 1.33.
  EXPECT_EQ(SegmentThickness(8, 16, isThin, false), 2);
  EXPECT_EQ(SegmentThickness(8, 16, isNormal, false), 3);
  EXPECT_EQ(SegmentThickness(8, 16, isThick, false), 4);
}

// Writes each cell as its character, '*' when it carries a point, and '|' after it.
std::string CellsText(const std::vector<ZOCell>& cells) {
  std::string s;
  for (const ZOCell& c : cells) {
    s.push_back(c.ch);
    if (c.dp) s.push_back('*');
    s.push_back('|');
  }
  return s;
}

TEST(LayoutTest, SegmentKindsFoldPointsIntoTheirCharacter) {
  struct Case {
    const char* text;
    int cells;
    const char* shown;
  };
  // Text is right-aligned with blank cells in front, and a point joins the character before it. A
  // second point, or one with nothing before it, shows as a blank or '.' cell. Text longer than
  // the cells keeps its first characters: "12345.6" keeps the point after 5.
  const Case cases[] = {
      {"12.5", 5, " | |1|2*|5|"},        {".5", 5, " | | | *|5|"},        {"1..5", 5, " | |1*|.|5|"},
      {"", 5, " | | | | |"},              {"1234567", 5, "1|2|3|4|5|"},    {"-----", 5, "-|-|-|-|-|"},
      {"8.", 1, "8*|"},                   {".", 1, " *|"},                 {"0.0", 10, " | | | | | | | |0*|0|"},
      {"12345.6", 5, "1|2|3|4|5*|"},       {"1.2.3", 3, "1*|2*|3|"},
  };
  for (const Case& c : cases) {
    // Seven- and nine-segment kinds lay out text the same way.
    EXPECT_EQ(CellsText(LayoutCells(c.text, c.cells, ik7segment)), c.shown) << '"' << c.text << '"';
    EXPECT_EQ(CellsText(LayoutCells(c.text, c.cells, ik9segment)), c.shown) << '"' << c.text << '"';
  }
}

TEST(LayoutTest, MatrixGivesEveryCharacterACell) {
  // A matrix has no point polygon, so '.' takes its own cell.
  EXPECT_EQ(CellsText(LayoutCells("1.5", 5, ik5x7matrix)), " | |1|.|5|");
  EXPECT_EQ(CellsText(LayoutCells("ABCDEFG", 5, ik5x7matrix)), "A|B|C|D|E|");
}

int LitCount(TZOIndicatorKind kind, char ch, bool dp) {
  // The glyph string must have exactly one character per polygon of the kind. Its '1's are the lit
  // polygons.
  std::string g = Glyph(kind, ch, dp);
  EXPECT_EQ(static_cast<int>(g.size()), PolygonsPerCell(kind));
  return static_cast<int>(std::count(g.begin(), g.end(), '1'));
}

TEST(GlyphTest, SevenSegmentTable) {
  // Lit segments of every character of the table.
  const std::pair<char, int> table[] = {
      {'-', 1}, {'0', 6}, {'1', 2}, {'2', 5}, {'3', 5}, {'4', 4}, {'5', 5}, {'6', 6}, {'7', 3}, {'8', 7},
      {'9', 6}, {'A', 6}, {'B', 5}, {'C', 4}, {'E', 5}, {'F', 4}, {'G', 5}, {'H', 5}, {'J', 4}, {'L', 3},
      {'O', 6}, {'P', 5}, {'S', 5}, {'U', 5}, {'Y', 5}, {'_', 1}, {'b', 5}, {'c', 3}, {'d', 5}, {'h', 4},
      {'i', 1}, {'j', 2}, {'l', 2}, {'n', 3}, {'o', 4}, {'r', 2}, {'s', 5}, {'t', 4}, {'u', 3}};
  for (auto [ch, lit] : table) {
    EXPECT_EQ(LitCount(ik7segment, ch, false), lit) << ch;
    // A decimal point adds exactly one lit polygon.
    EXPECT_EQ(LitCount(ik7segment, ch, true), lit + 1) << ch;
    EXPECT_EQ(LitCount(ik9segment, ch, false), lit) << ch;
  }
  EXPECT_EQ(Glyph(ik7segment, '-', false), "00000010");
  EXPECT_EQ(Glyph(ik7segment, '8', true), "11111111");
  EXPECT_EQ(Glyph(ik7segment, '.', false), "00000001");
  EXPECT_EQ(Glyph(ik9segment, ',', false), "0000000001");
  EXPECT_EQ(Glyph(ik9segment, '2', true), "1011011001");
  // ':' lights polygons 8 and 9, the two colon dots. The upper dot is polygon 8 in the polygon
  // cases.
  EXPECT_EQ(Glyph(ik9segment, ':', false), "0000000110");
  EXPECT_EQ(Glyph(ik9segment, 'M', true), "1111100111");
  EXPECT_EQ(Glyph(ik9segment, 'm', false), "1000101010");
  // Outside the tables, and case matters.
  for (char ch : {' ', 'D', 'I', 'K', 'a', 'e'}) EXPECT_EQ(LitCount(ik7segment, ch, false), 0) << ch;
  EXPECT_EQ(LitCount(ik7segment, ':', false), 0);
  EXPECT_EQ(LitCount(ik7segment, 'M', false), 0);
}

TEST(GlyphTest, MatrixTable) {
  // Lit dots of every character 0x21..0x7E, from the rows of the table.
  const int lit[] = {
      // 0x21 .. 0x2F
      12, 4, 16, 19, 13, 16, 4, 7, 7, 17, 5, 5, 3, 4, 5,
      // 0x30 .. 0x3F
      16, 10, 14, 14, 13, 17, 17, 11, 17, 17, 8, 9, 7, 6, 7, 11,
      // 0x40 .. 0x4F
      19, 18, 20, 13, 18, 18, 14, 15, 17, 11, 11, 14, 11, 18, 20, 16,
      // 0x50 .. 0x5F
      14, 19, 18, 15, 11, 15, 13, 16, 15, 11, 15, 11, 5, 11, 3, 5,
      // 0x60 .. 0x6F
      0, 14, 16, 11, 16, 14, 9, 12, 13, 7, 6, 12, 9, 14, 12, 12,
      // 0x70 .. 0x7E
      12, 12, 8, 13, 12, 12, 9, 13, 9, 11, 13, 9, 7, 9, 4};
  // 0x21 to 0x7E is 94 characters, one count each.
  static_assert(sizeof(lit) / sizeof(lit[0]) == 0x7E - 0x21 + 1);
  for (int code = 0x21; code <= 0x7E; ++code)
    EXPECT_EQ(LitCount(ik5x7matrix, static_cast<char>(code), false), lit[code - 0x21]) << std::hex << code;
  EXPECT_EQ(LitCount(ik5x7matrix, ' ', true), 0);
  // Space and 0x7F light no dots.
  EXPECT_EQ(LitCount(ik5x7matrix, '\x7F', false), 0);
  // Bit 0x10 is the left column: "1" starts 02 06 ...
  EXPECT_EQ(Glyph(ik5x7matrix, '1', false).substr(0, 10), "0001000110");
}

TEST(PolyPolyTest, SplitsACellIntoLitAndUnlitLists) {
  ZOGlyphStyle style{ik7segment, isNormal, false};
  TPolyList lit, unlit;
  // The preset count shows that the call replaces the lists rather than adding to them. The later
  // calls confirm this, giving 8 and 0 rather than running totals.
  lit.count = 99;
  GetSinglePolyPoly({10, 20, 26, 44}, '-', false, style, lit, unlit);
  EXPECT_EQ(lit.count, 1);
  EXPECT_EQ(unlit.count, 7);
  EXPECT_EQ(lit.counts, Tintegers{6});
  // Seven unlit segments of 6 points each give 42 points.
  EXPECT_EQ(unlit.points.size(), 42u);
  // Segment 7 of a 16 x 24 cell, moved to the cell's corner.
  Tpoints seg7 = GetsinglePoly7segment({0, 0, 16, 24}, 7, style);
  // The lit polygon is the cell-relative segment moved to the cell's corner (10, 20).
  ShiftPoly(seg7, ShiftDy{20}, ShiftDx{10});
  EXPECT_EQ(lit.points, seg7);

  GetSinglePolyPoly({0, 0, 16, 24}, '8', true, style, lit, unlit);
  EXPECT_EQ(lit.count, 8);
  EXPECT_EQ(unlit.count, 0);
  GetSinglePolyPoly({0, 0, 16, 24}, 'K', false, style, lit, unlit);
  EXPECT_EQ(lit.count, 0);
  EXPECT_EQ(unlit.count, 8);
  // '`' lights no dots, so all 5 x 7 = 35 dots are unlit, each with 4 points.
  GetSinglePolyPoly({0, 0, 30, 42}, '`', false, {ik5x7matrix, isNormal, false}, lit, unlit);
  EXPECT_EQ(lit.count, 0);
  EXPECT_EQ(unlit.count, 35);
  EXPECT_EQ(unlit.counts, Tintegers(35, 4));
}

TEST(PointListTest, ShiftAndAppend) {
  Tpoints p = Pts({{1, 2}, {3, 4}});
  // ShiftPoly adds dy to every y and dx to every x.
  ShiftPoly(p, ShiftDy{10}, ShiftDx{-1});
  EXPECT_EQ(p, Pts({{0, 12}, {2, 14}}));
  TPolyList a, b;
  AddPolytoPPoly(a.points, a.counts, p);
  a.count = 1;
  AddPolytoPPoly(b.points, b.counts, Pts({{5, 5}, {6, 6}, {7, 7}}));
  b.count = 1;
  // Appending keeps a's points and counts in front of b's and adds the polygon counts.
  Addpolypoly(a, b);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(a.counts, (Tintegers{2, 3}));
  EXPECT_EQ(a.points.size(), 5u);
}

TEST(RotationTest, TurnsAboutTheOriginAndAPoint) {
  Tpoints p = Pts({{10, 0}, {0, 10}, {7, -3}, {0, 0}});
  Tpoints same = p;
  PolyZrotate(same, AngleTenths{0});
  EXPECT_EQ(same, p);
  // A turn of 900 maps (x, y) to (y, -x), so (7, -3) lands on (-3, -7).
  PolyZrotate(p, AngleTenths{900});
  EXPECT_EQ(p[0], (TPoint{0, -10}));
  EXPECT_EQ(p[1], (TPoint{10, 0}));
  EXPECT_EQ(p[2], (TPoint{-3, -7}));
  EXPECT_EQ(p[3], (TPoint{0, 0}));
  // About the centre of a 172 x 36 box by 90 degrees: the box's corners land
  // on a 36 x 172 box around the same centre.
  Tpoints box = Pts({{0, 0}, {172, 0}, {172, 36}, {0, 36}});
  // About the centre (86, 18) the 172 x 36 box's corners land on x 68..104 and y -68..104, a 36 x
  // 172 box.
  PolyRotate(box, CentreX{86}, AngleTenths{900}, CentreY{18});
  EXPECT_EQ(box, Pts({{68, 104}, {68, -68}, {104, -68}, {104, 104}}));
  // A turn by 3600 comes back.
  Tpoints full = Pts({{5, 9}});
  // A full turn of 3600 rounds back to the same point.
  PolyRotate(full, CentreX{3}, AngleTenths{3600}, CentreY{4});
  EXPECT_EQ(full, Pts({{5, 9}}));
}

TEST(RotationTest, NoTurnLeavesEveryPointAsAFullTurnDoes) {
  // A full turn goes through the polar round trip; no turn skips it. Both
  // leave the points of a display of any size where they are.
  Tpoints grid;
  // The grid spans -2000..2000 in both axes, with two extra points on the y axis. Both the skipped
  // turn and the full turn must return every point exactly.
  for (int x = -2000; x <= 2000; x += 37) {
    for (int y = -2000; y <= 2000; y += 41) grid.push_back(TPoint{x, y});
  }
  grid.push_back(TPoint{0, 1234});
  grid.push_back(TPoint{0, -1234});
  Tpoints none = grid, full = grid;
  PolyRotate(none, CentreX{640}, AngleTenths{0}, CentreY{-77});
  PolyRotate(full, CentreX{640}, AngleTenths{3600}, CentreY{-77});
  EXPECT_EQ(none, grid);
  EXPECT_EQ(full, grid);
}

}  // namespace
