#pragma once

// Geometry of the segment character display: how a text spreads over the
// cells, the glyph tables, segment and dot polygons, and the point-list
// helpers. Pure integer-pixel arithmetic on explicit inputs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/zo_indicator_types.h"
#include "platform/geometry.h"

namespace controls {

using platform::TPoint;
using platform::TRect;
using Tpoints = std::vector<TPoint>;
using Tintegers = std::vector<std::int32_t>;

// A polygon list: the vertices of all polygons one after the other, the
// vertex count of each and the polygon count; the input of an
// alternate-filled poly-polygon region.
struct TPolyList {
  Tpoints points;
  Tintegers counts;
  std::int32_t count = 0;
  void Clear() {
    points.clear();
    counts.clear();
    count = 0;
  }
  bool operator==(const TPolyList&) const = default;
};

// What the glyph geometry reads of the display.
struct ZOGlyphStyle {
  TZOIndicatorKind kind = ik7segment;
  TZOIndicatorStyle style = isNormal;
  // The mouse is over the display and MouseAction is maWidth or maBoth.
  bool hover_size = false;
};

// One cell's content after layout.
struct ZOCell {
  char ch = ' ';
  bool dp = false;  // light the decimal point
  bool operator==(const ZOCell&) const = default;
};

// Spreads text over `cells` cells (cells >= 1): right-aligned, the first
// cells of a longer text; in the segment kinds a point after a character
// lights that character's decimal point. Always returns `cells` entries.
std::vector<ZOCell> LayoutCells(std::string_view text, int cells, TZOIndicatorKind kind);

// The glyph of a character: one '0' or '1' per polygon of the cell (8, 10 or
// 35 characters by kind).
std::string Glyph(TZOIndicatorKind kind, char ch, bool dp);

// Number of polygons of a cell of the kind.
int PolygonsPerCell(TZOIndicatorKind kind);

// Segment thickness for a W x H cell.
double SegmentThickness(double w, double h, TZOIndicatorStyle style, bool hovered);

// Polygon n (1 to 7 segments; 8 decimal point or upper colon dot; 9 lower
// colon dot and 10 decimal point of ik9segment) of the cell, relative to its
// top-left corner: six points; six points (0, 0) for any other n.
Tpoints GetsinglePoly7segment(const TRect& cell, int n, const ZOGlyphStyle& style);

// The four corners of the matrix dot in row (1 to 7) and column (1 to 5),
// relative to the cell's top-left corner.
Tpoints GetsinglePoly5x7matrix(const TRect& cell, int row, int column, const ZOGlyphStyle& style);

// The lit and unlit polygon lists of one cell showing ch; both are emptied
// first.
void GetSinglePolyPoly(const TRect& cell, char ch, bool dp, const ZOGlyphStyle& style, TPolyList& lit,
                       TPolyList& unlit);

// Offsets and centres as named types, so that the helpers' argument order
// (y before x for ShiftPoly, the angle between the centre's coordinates for
// PolyRotate) cannot be mixed up.
struct ShiftDy {
  std::int32_t value;
};
struct ShiftDx {
  std::int32_t value;
};
struct CentreX {
  std::int32_t value;
};
struct CentreY {
  std::int32_t value;
};
struct AngleTenths {
  std::int32_t value;  // tenths of a degree, counter-clockwise on the screen
};

// Adds dx to every x and dy to every y (saturating).
void ShiftPoly(Tpoints& points, ShiftDy dy, ShiftDx dx);
// Turns every point about the origin.
void PolyZrotate(Tpoints& points, AngleTenths angle);
// Turns every point about (cx, cy).
void PolyRotate(Tpoints& points, CentreX cx, AngleTenths angle, CentreY cy);

// Appends a polygon's points and its vertex count (the caller raises the
// polygon count).
void AddPolytoPPoly(Tpoints& points, Tintegers& counts, const Tpoints& polygon);
// Appends one polygon list to another.
void Addpolypoly(Tpoints& points, Tintegers& counts, std::int32_t& count, const Tpoints& more_points,
                 const Tintegers& more_counts, std::int32_t more_count);
inline void Addpolypoly(TPolyList& list, const TPolyList& more) {
  Addpolypoly(list.points, list.counts, list.count, more.points, more.counts, more.count);
}

}  // namespace controls
