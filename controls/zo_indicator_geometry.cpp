/*
 * Turns text into one character per cell for seven-segment, nine-segment or 5 x 7 dot-matrix
 * displays, and builds the polygons that draw each cell. LayoutCells right-aligns the text into a
 * fixed number of cells, and for the segment kinds it folds a '.' or ',' into the previous cell's
 * decimal point. Glyph turns a character into a string of '0'/'1' flags, one per polygon.
 * GetSinglePolyPoly builds each polygon in cell coordinates, moves it onto the cell and files it
 * as lit or unlit by its flag. PolyZrotate and PolyRotate turn point lists by tenths of a degree,
 * and the shifting and merging helpers saturate at 32-bit limits instead of wrapping.
 */
#include "controls/zo_indicator_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "platform/rounding.h"

namespace controls {
namespace {

using platform::Round;
using platform::Trunc;

// Both the full stop and the comma count as a decimal point.
bool IsPoint(char c) { return c == '.' || c == ','; }

// Segments 1 to 7: lower left, upper left, top, upper right, lower right,
// bottom, middle.
struct SevenSegmentGlyph {
  char ch;
  const char* segments;
};
// Character i of each pattern is the flag for segment i. Glyph adds the decimal-point flag after
// these seven.
constexpr SevenSegmentGlyph kSevenSegment[] = {
    {'-', "0000001"}, {'0', "1111110"}, {'1', "0001100"}, {'2', "1011011"}, {'3', "0011111"}, {'4', "0101101"},
    {'5', "0110111"}, {'6', "1110111"}, {'7', "0011100"}, {'8', "1111111"}, {'9', "0111111"}, {'A', "1111101"},
    {'B', "1100111"}, {'C', "1110010"}, {'E', "1110011"}, {'F', "1110001"}, {'G', "1110110"}, {'H', "1101101"},
    {'J', "1001110"}, {'L', "1100010"}, {'O', "1111110"}, {'P', "1111001"}, {'S', "0110111"}, {'U', "1101110"},
    {'Y', "0101111"}, {'_', "0000010"}, {'b', "1100111"}, {'c', "1000011"}, {'d', "1001111"}, {'h', "1100101"},
    {'i', "1000000"}, {'j', "0000110"}, {'l', "1100000"}, {'n', "1000101"}, {'o', "1000111"}, {'r', "1000001"},
    {'s', "0110111"}, {'t', "1100011"}, {'u', "1000110"},
};

// Characters only the nine-segment kind has: segments 1 to 7 and both colon dots.
constexpr SevenSegmentGlyph kNineSegmentOnly[] = {{':', "000000011"}, {'M', "111110011"}, {'m', "100010101"}};

// 5 x 7 matrix, characters 0x21 to 0x7E; rows top to bottom, bit 0x10 the
// left column. The grave accent (0x60) has no glyph.
constexpr std::uint8_t kMatrix[][7] = {
    {0x06, 0x06, 0x06, 0x06, 0x00, 0x06, 0x06},  // 0x21 !
    {0x0A, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x22 "
    {0x00, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x00},  // 0x23 #
    {0x0E, 0x15, 0x14, 0x0E, 0x05, 0x15, 0x0E},  // 0x24 $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // 0x25 %
    {0x06, 0x09, 0x12, 0x0C, 0x0D, 0x12, 0x0D},  // 0x26 &
    {0x0C, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x27 '
    {0x04, 0x08, 0x08, 0x08, 0x08, 0x08, 0x04},  // 0x28 (
    {0x04, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04},  // 0x29 )
    {0x00, 0x15, 0x0E, 0x1F, 0x0E, 0x15, 0x00},  // 0x2A *
    {0x00, 0x00, 0x04, 0x0E, 0x04, 0x00, 0x00},  // 0x2B +
    {0x00, 0x00, 0x00, 0x00, 0x06, 0x06, 0x02},  // 0x2C ,
    {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00},  // 0x2D -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06},  // 0x2E .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // 0x2F /
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 0x30 0
    {0x02, 0x06, 0x02, 0x02, 0x02, 0x02, 0x07},  // 0x31 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 0x32 2
    {0x0E, 0x11, 0x01, 0x06, 0x01, 0x11, 0x0E},  // 0x33 3
    {0x11, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x01},  // 0x34 4
    {0x1F, 0x10, 0x10, 0x1E, 0x01, 0x11, 0x0E},  // 0x35 5
    {0x0E, 0x11, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 0x36 6
    {0x1F, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02},  // 0x37 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 0x38 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x11, 0x0E},  // 0x39 9
    {0x00, 0x06, 0x06, 0x00, 0x06, 0x06, 0x00},  // 0x3A :
    {0x00, 0x06, 0x06, 0x00, 0x06, 0x06, 0x02},  // 0x3B ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // 0x3C <
    {0x00, 0x00, 0x0E, 0x00, 0x0E, 0x00, 0x00},  // 0x3D =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // 0x3E >
    {0x0E, 0x11, 0x01, 0x02, 0x00, 0x06, 0x06},  // 0x3F ?
    {0x0E, 0x13, 0x15, 0x17, 0x10, 0x11, 0x0E},  // 0x40 @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // 0x41 A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // 0x42 B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // 0x43 C
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},  // 0x44 D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // 0x45 E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // 0x46 F
    {0x0E, 0x11, 0x10, 0x10, 0x13, 0x11, 0x0E},  // 0x47 G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // 0x48 H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 0x49 I
    {0x03, 0x01, 0x01, 0x01, 0x01, 0x11, 0x0E},  // 0x4A J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // 0x4B K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // 0x4C L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // 0x4D M
    {0x11, 0x19, 0x19, 0x15, 0x17, 0x13, 0x11},  // 0x4E N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 0x4F O
    {0x0E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // 0x50 P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x13, 0x0F},  // 0x51 Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // 0x52 R
    {0x0E, 0x11, 0x10, 0x0E, 0x01, 0x11, 0x0E},  // 0x53 S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // 0x54 T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 0x55 U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // 0x56 V
    {0x11, 0x11, 0x11, 0x11, 0x15, 0x15, 0x0A},  // 0x57 W
    {0x11, 0x0A, 0x0E, 0x04, 0x0E, 0x0A, 0x11},  // 0x58 X
    {0x11, 0x0A, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 0x59 Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // 0x5A Z
    {0x1C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1C},  // 0x5B [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00},  // 0x5C backslash
    {0x07, 0x01, 0x01, 0x01, 0x01, 0x01, 0x07},  // 0x5D ]
    {0x04, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x5E ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // 0x5F _
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x60 (no glyph)
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // 0x61 a
    {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E},  // 0x62 b
    {0x00, 0x00, 0x0E, 0x11, 0x10, 0x11, 0x0E},  // 0x63 c
    {0x01, 0x01, 0x0F, 0x11, 0x11, 0x11, 0x0F},  // 0x64 d
    {0x00, 0x00, 0x0E, 0x11, 0x1E, 0x10, 0x0F},  // 0x65 e
    {0x00, 0x00, 0x0E, 0x10, 0x1C, 0x10, 0x10},  // 0x66 f
    {0x00, 0x00, 0x0E, 0x11, 0x0F, 0x01, 0x06},  // 0x67 g
    {0x10, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x11},  // 0x68 h
    {0x00, 0x04, 0x00, 0x04, 0x04, 0x04, 0x0E},  // 0x69 i
    {0x00, 0x02, 0x00, 0x02, 0x02, 0x02, 0x0C},  // 0x6A j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // 0x6B k
    {0x00, 0x04, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // 0x6C l
    {0x00, 0x00, 0x0A, 0x15, 0x15, 0x15, 0x15},  // 0x6D m
    {0x00, 0x00, 0x1E, 0x11, 0x11, 0x11, 0x11},  // 0x6E n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // 0x6F o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10},  // 0x70 p
    {0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x01},  // 0x71 q
    {0x00, 0x00, 0x0E, 0x11, 0x10, 0x10, 0x10},  // 0x72 r
    {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E},  // 0x73 s
    {0x10, 0x10, 0x1C, 0x10, 0x10, 0x11, 0x0E},  // 0x74 t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // 0x75 u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04},  // 0x76 v
    {0x00, 0x00, 0x11, 0x15, 0x15, 0x15, 0x0A},  // 0x77 w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11},  // 0x78 x
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x06},  // 0x79 y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},  // 0x7A z
    {0x06, 0x08, 0x08, 0x10, 0x08, 0x08, 0x06},  // 0x7B {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // 0x7C |
    {0x0C, 0x02, 0x02, 0x01, 0x02, 0x02, 0x0C},  // 0x7D }
    {0x0A, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x7E ~
};
// This check keeps every printable code from 0x21 to 0x7E a valid index as code - 0x21.
static_assert(sizeof(kMatrix) / sizeof(kMatrix[0]) == 0x7E - 0x21 + 1);

// The search is linear. A character without a pattern gives nullptr, and Glyph then draws it with
// every segment off.
const char* SevenSegmentOf(char ch) {
  for (const auto& g : kSevenSegment)
    if (g.ch == ch) return g.segments;
  return nullptr;
}

// The sum is computed in long long, where it cannot overflow, and then clamped. INT32_MAX + 5
// therefore stays INT32_MAX.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  long long sum = static_cast<long long>(a) + b;
  sum = std::clamp<long long>(sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(sum);
}

}  // namespace

// When cells >= 1 the result always has exactly cells entries. When cells < 1 it is empty.
std::vector<ZOCell> LayoutCells(std::string_view text, int cells, TZOIndicatorKind kind) {
  std::vector<ZOCell> out;
  if (cells < 1) return out;
  const int n = cells;
  const int len = static_cast<int>(text.size());
  // This helper indexes the text from 1.
  auto s = [&](int j) { return text[static_cast<size_t>(j - 1)]; };  // 1-based

  // The matrix kind has no decimal points, so each character takes one cell. Text is
  // right-aligned: with n = 4, "12" gives "  12". Text longer than n keeps its first n characters.
  if (kind == ik5x7matrix) {
    for (int j = 1; j <= n; ++j) {
      char c = ' ';
      if (len >= n) {
        c = s(j);
      } else if (j > n - len) {
        c = s(j - (n - len));
      }
      out.push_back({c, false});
    }
    return out;
  }

  // 1. Count the cells the text needs.
  int k = 1;
  // A prev of '.' means no character is waiting. Because of this, the first character only becomes
  // pending and does not advance k. At the end, k - 1 is the number of cells the text needs.
  // Tracing "1.5": '1' becomes pending, '.' adds a cell and sets prev to ',', and the last '5'
  // adds another, so k = 3.
  char prev = '.';
  for (int j = 1; j <= len; ++j) {
    if (k > n) break;
    if (j == 1 && IsPoint(s(1))) {
      ++k;
    } else if (IsPoint(prev)) {
      prev = s(j);
      if (j == len || IsPoint(s(j))) ++k;
    } else if (IsPoint(s(j))) {
      ++k;
      prev = ',';
    } else {
      ++k;
      prev = s(j);
      if (k > n) break;
      if (j == len) ++k;
    }
  }
  // 2. Pad on the left.
  std::string p;
  // A leading point gets an extra blank in front, so the point has a cell to attach to. With n =
  // 3, ".5" becomes "  .5", which lays out as ' ', ' ' with its point lit, and '5'.
  if (len > 0 && IsPoint(s(1))) p.push_back(' ');
  // This pads with n - k + 1 blanks. For "1.5" with n = 4 that is 2 blanks, giving "  1.5". When
  // the text needs more than n cells, no padding is added.
  if (n - k + 1 > 0) p.append(static_cast<size_t>(n - k + 1), ' ');
  p.append(text);
  // 3. Emit.
  const int plen = static_cast<int>(p.size());
  int c = 1;
  prev = '.';
  auto put = [&](char x, bool d) {
    out.push_back({x, d});
    ++c;
  };
  // Each character is held in prev and emitted only when the next one arrives, so a following
  // point can set its decimal flag. Tracing "  1.5" gives ' ', ' ', '1' with its point lit, then
  // '5'. Two points in a row put the second one in its own cell.
  for (int j = 1; j <= plen; ++j) {
    if (c > n) break;
    char pj = p[static_cast<size_t>(j - 1)];
    if (IsPoint(prev)) {
      prev = pj;
      if (j == plen || IsPoint(pj)) put(prev, false);
    } else if (IsPoint(pj)) {
      put(prev, true);
      prev = ',';
    } else {
      put(prev, false);
      prev = pj;
      if (c > n) break;
      if (j == plen) put(prev, false);
    }
  }
  while (static_cast<int>(out.size()) < n) out.push_back({' ', false});
  // This keeps exactly n cells even if the loop above produced more.
  out.resize(static_cast<size_t>(n));
  return out;
}

// The segment kinds have one polygon per segment plus one for the decimal point, and the
// nine-segment kind adds two colon dots. The matrix kind has one polygon per dot. An unknown kind
// gives 0.
int PolygonsPerCell(TZOIndicatorKind kind) {
  switch (kind) {
    case ik7segment: return 8;
    case ik9segment: return 10;
    case ik5x7matrix: return 35;
  }
  return 0;
}

// The returned string has one flag per polygon, in the order GetSinglePolyPoly builds them. A
// character with no pattern keeps only its decimal flag. A lone point character lights only the
// point polygon.
std::string Glyph(TZOIndicatorKind kind, char ch, bool dp) {
  const char point = dp ? '1' : '0';
  switch (kind) {
    case ik7segment: {
      if (IsPoint(ch)) return "00000001";
      const char* seg = SevenSegmentOf(ch);
      return std::string(seg != nullptr ? seg : "0000000") + point;
    }
    case ik9segment: {
      if (IsPoint(ch)) return "0000000001";
      for (const auto& g : kNineSegmentOnly)
        if (g.ch == ch) return std::string(g.segments) + point;
      const char* seg = SevenSegmentOf(ch);
      // The two zeros stand for the colon dots, which come between the seven segments and the
      // point.
      return std::string(seg != nullptr ? seg : "0000000") + "00" + point;
    }
    case ik5x7matrix: {
      std::string glyph(35, '0');
      auto code = static_cast<unsigned char>(ch);
      // Codes outside the table and the grave accent stay all dark. The matrix kind ignores dp.
      if (code >= 0x21 && code <= 0x7E && code != 0x60) {
        const std::uint8_t* rows = kMatrix[code - 0x21];
        for (int r = 0; r < 7; ++r)
          for (int col = 0; col < 5; ++col)
            if ((rows[r] & (0x10 >> col)) != 0) glyph[static_cast<size_t>(r * 5 + col)] = '1';
      }
      return glyph;
    }
  }
  // For an unknown kind the empty string is never indexed, because PolygonsPerCell gives 0
  // polygons.
  return {};
}

// The result is the smaller of w and h divided by the style's divisor, but never below its
// minimum. Hovering uses a smaller divisor, which gives a thicker segment. A style outside the
// three cases keeps divisor 6 and minimum 3. For isNormal with w = 40 and h = 60, t = 6.67; with w
// = 12, 2 is raised to 3.
double SegmentThickness(double w, double h, TZOIndicatorStyle style, bool hovered) {
  double divisor = 6, minimum = 3;
  switch (style) {
    case isThin:
      divisor = hovered ? 6 : 8;
      minimum = 2;
      break;
    case isNormal:
      divisor = hovered ? 5 : 6;
      minimum = 3;
      break;
    case isThick:
      divisor = hovered ? 4.5 : 5;
      minimum = 4;
      break;
  }
  double t = std::min(w / divisor, h / divisor);
  return t < minimum ? minimum : t;
}

Tpoints GetsinglePoly7segment(const TRect& cell, int n, const ZOGlyphStyle& style) {
  const double w = cell.Right - cell.Left;
  const double hgt = cell.Bottom - cell.Top;
  const double t = SegmentThickness(w, hgt, style.style, style.hover_size);
  // The cell is split into an 8 x 8 grid of u by v, and h is half the thickness. Each segment is a
  // hexagon with pointed ends on grid points. The vertical segments lean, for example segment 2
  // runs from 1.5u at mid-height to 2u at the top. The ±1 offsets move each segment's ends one
  // pixel inward. For a 40 x 64 cell with normal style, u = 5, v = 8 and h ≈ 3.33, so segment 3
  // spans x 11 to 31 and y 4 to 11.
  const double u = w / 8, v = hgt / 8, h = t / 2, a = t / 3, b = 2 * t / 3;
  auto T = [](double r) { return Trunc(r); };
  auto P = [](std::int32_t x, std::int32_t y) { return TPoint{x, y}; };
  const bool nine = style.kind == ik9segment;
  // Polygon numbers: 8 is the decimal point of ik7segment and the upper colon
  // dot of ik9segment; 9 and 10 exist only for ik9segment.
  enum { kPoint = 100, kUpperColon, kLowerColon };
  // For ik9segment, numbers 8, 9 and 10 map to the upper colon, lower colon and point. For
  // ik7segment, 8 is the point, and 9 and 10 map to 0, which falls to the default case.
  int which = n;
  if (n == 8) which = nine ? kUpperColon : kPoint;
  if (n == 9) which = nine ? kLowerColon : 0;
  if (n == 10) which = nine ? kPoint : 0;
  switch (which) {
    case 1:
      return {P(T(u), T(7 * v + h) - 1), P(T(u - h), T(7 * v - h) - 1), P(T(1.5 * u - h), T(4 * v + h)),
              P(T(1.5 * u), T(4 * v)),   P(T(1.5 * u + h), T(4 * v + h)), P(T(u + h), T(7 * v - h) - 1)};
    case 2:
      return {P(T(1.5 * u), T(4 * v) - 1), P(T(1.5 * u - h), T(4 * v - h) - 1), P(T(2 * u - h), T(v + h)),
              P(T(2 * u), T(v - h)),       P(T(2 * u + h), T(v + h)),           P(T(1.5 * u + h), T(4 * v - h) - 1)};
    case 3:
      return {P(T(2 * u) + 1, T(v - h)),       P(T(2 * u + h) + 1, T(v - h)), P(T(6.5 * u - h) - 1, T(v - h)),
              P(T(6.5 * u) - 1, T(v - h)),     P(T(6.5 * u - h) - 1, T(v + h)), P(T(2 * u + h) + 1, T(v + h))};
    case 4:
      return {P(T(6.5 * u), T(v - h)), P(T(6.5 * u + h), T(v + h)), P(T(6 * u + h), T(4 * v - h) - 1),
              P(T(6 * u), T(4 * v) - 1), P(T(6 * u - h), T(4 * v - h) - 1), P(T(6.5 * u - h), T(v + h))};
    case 5:
      return {P(T(6 * u), T(4 * v)),           P(T(6 * u + h), T(4 * v + h)),       P(T(5.5 * u + h), T(7 * v - h) - 1),
              P(T(5.5 * u), T(7 * v + h) - 1), P(T(5.5 * u - h), T(7 * v - h) - 1), P(T(6 * u - h), T(4 * v + h))};
    case 6:
      return {P(T(u) + 1, T(7 * v + h)),       P(T(u + h) + 1, T(7 * v - h)),       P(T(5.5 * u - h) - 1, T(7 * v - h)),
              P(T(5.5 * u) - 1, T(7 * v + h)), P(T(5.5 * u - h) - 1, T(7 * v + h)), P(T(u + h) + 1, T(7 * v + h))};
    case 7:
      return {P(T(1.5 * u) + 1, T(4 * v)),   P(T(1.5 * u + h) + 1, T(4 * v - h)), P(T(6 * u - h) - 1, T(4 * v - h)),
              P(T(6 * u) - 1, T(4 * v)),     P(T(6 * u - h) - 1, T(4 * v + h)),   P(T(1.5 * u + h) + 1, T(4 * v + h))};
    case kUpperColon:
      return {P(T(4 * u - a), T(2.5 * v + b)), P(T(4 * u - b), T(2.5 * v)), P(T(4 * u - a), T(2.5 * v - b)),
              P(T(4 * u + a), T(2.5 * v - b)), P(T(4 * u + b), T(2.5 * v)), P(T(4 * u + a), T(2.5 * v + b))};
    case kLowerColon:
      return {P(T(3.5 * u - a), T(5.5 * v + b)), P(T(3.5 * u - b), T(5.5 * v)), P(T(3.5 * u - a), T(5.5 * v - b)),
              P(T(3.5 * u + a), T(5.5 * v - b)), P(T(3.5 * u + b), T(5.5 * v)), P(T(3.5 * u + a), T(5.5 * v + b))};
    case kPoint:
      return {P(T(5.5 * u + t / 4) + 1, T(7 * v)),   P(T(5.5 * u + t / 2) + 1, T(7 * v - h)),
              P(T(5.5 * u + 5 * t / 4), T(7 * v - h)), P(T(5.5 * u + 6 * t / 4), T(7 * v)),
              P(T(5.5 * u + 5 * t / 4), T(7 * v + h)), P(T(5.5 * u + t / 2) + 1, T(7 * v + h))};
    default:
      // The default is six points at the origin, so the polygon still has the usual point count.
      return Tpoints(6, TPoint{0, 0});
  }
}

Tpoints GetsinglePoly5x7matrix(const TRect& cell, int row, int column, const ZOGlyphStyle& style) {
  const double w = cell.Right - cell.Left;
  const double hgt = cell.Bottom - cell.Top;
  // c is a side margin on both sides, and the five columns share the rest. For w = 40 and h = 56,
  // c = 3, px = 6.8 and py = 8.
  const double c = Trunc(w / 16) + 1;
  const double px = (w - 2 * c) / 5, py = hgt / 7;
  // Dot size as num/den of the pitch, less one pixel.
  const bool hovered = style.hover_size;
  double num = 3, den = 4, minimum = 2.5;
  switch (style.style) {
    case isThin:
      num = hovered ? 1 : 2;
      den = hovered ? 2 : 3;
      minimum = 1.5;
      break;
    case isNormal:
      num = hovered ? 2 : 3;
      den = hovered ? 3 : 4;
      minimum = 2.5;
      break;
    case isThick:
      num = hovered ? 3 : 1;
      den = hovered ? 4 : 1;
      minimum = 3.5;
      break;
  }
  // For isNormal without hover, a dot is 3/4 of the pitch less one pixel, at least 2.5. In that
  // example sx = 4.1 and sy = 5, so dot (1, 1) is the rectangle from (3, 0) to (7, 5). Row and
  // column are 1-based.
  double sx = num * px / den - 1;
  double sy = num * py / den - 1;
  sx = std::max(sx, minimum);
  sy = std::max(sy, minimum);
  const std::int32_t x0 = Trunc((column - 1) * px + c);
  const std::int32_t y0 = Trunc((row - 1) * py);
  const std::int32_t dx = Trunc(sx), dy = Trunc(sy);
  return {{x0, y0}, {x0 + dx, y0}, {x0 + dx, y0 + dy}, {x0, y0 + dy}};
}

void GetSinglePolyPoly(const TRect& cell, char ch, bool dp, const ZOGlyphStyle& style, TPolyList& lit,
                       TPolyList& unlit) {
  // Both lists are cleared, so they hold only this cell's polygons.
  lit.Clear();
  unlit.Clear();
  const std::string glyph = Glyph(style.kind, ch, dp);
  const int count = PolygonsPerCell(style.kind);
  for (int i = 0; i < count; ++i) {
    Tpoints poly = style.kind == ik5x7matrix ? GetsinglePoly5x7matrix(cell, i / 5 + 1, i % 5 + 1, style)
                                             : GetsinglePoly7segment(cell, i + 1, style);
    // Polygons are built in cell-local coordinates and then moved by the cell's top-left corner.
    ShiftPoly(poly, ShiftDy{cell.Top}, ShiftDx{cell.Left});
    // For the three kinds the glyph is exactly count characters long, so this index stays in
    // range.
    TPolyList& target = glyph[static_cast<size_t>(i)] == '1' ? lit : unlit;
    AddPolytoPPoly(target.points, target.counts, poly);
    ++target.count;
  }
}

// The additions saturate, so far-off coordinates stop at the 32-bit limits instead of wrapping.
void ShiftPoly(Tpoints& points, ShiftDy dy, ShiftDx dx) {
  for (TPoint& p : points) {
    p.x = SaturatingAdd(p.x, dx.value);
    p.y = SaturatingAdd(p.y, dy.value);
  }
}

// The turn is about the origin. y is negated because screen y points down, so a positive angle
// turns anticlockwise on screen. With 900 tenths, (10, 0) becomes (0, -10).
void PolyZrotate(Tpoints& points, AngleTenths angle) {
  // No turn leaves every point where it is: the polar round trip of an
  // integer point rounds back to the point itself.
  if (angle.value == 0) return;
  const double theta = angle.value * std::numbers::pi / 1800.0;
  for (TPoint& p : points) {
    const double x = p.x, y = p.y;
    const double r = std::sqrt(x * x + y * y);
    // Points whose rounded radius is 0 stay where they are.
    if (Round(r) == 0) continue;
    double phi;
    if (p.x != 0) {
      phi = std::atan2(-y, x);
    } else {
      // For a point on the vertical axis, one above the origin gets π/2 and one below gets -π/2.
      phi = p.y <= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    }
    p.x = Round(r * std::cos(phi + theta));
    p.y = -Round(r * std::sin(phi + theta));
  }
}

// The points are turned about the origin and then shifted by the centre minus the turned centre,
// so the centre maps to itself. With centre (10, 0) and 900 tenths, the shift is (10, 10). Then
// (20, 0) becomes (0, -20) and finally (10, -10). Both steps round, so a point can land a pixel
// away from an exact turn.
void PolyRotate(Tpoints& points, CentreX cx, AngleTenths angle, CentreY cy) {
  // Without a turn the centre does not move either.
  if (angle.value == 0) return;
  PolyZrotate(points, angle);
  const double theta = angle.value * std::numbers::pi / 1800.0;
  const double x = cx.value, y = cy.value;
  const double d = std::sqrt(x * x + y * y);
  std::int32_t ox = 0, oy = 0;
  if (Round(d) != 0) {
    double psi;
    if (cx.value != 0) {
      psi = std::atan2(-y, x) + theta;
    } else {
      psi = cy.value <= 0 ? theta + std::numbers::pi / 2 : theta - std::numbers::pi / 2;
    }
    ox = Round(x - d * std::cos(psi));
    oy = Round(y + d * std::sin(psi));
  }
  ShiftPoly(points, ShiftDy{oy}, ShiftDx{ox});
}

// Points are kept as one flat list. counts records each polygon's size, so the list can be split
// back into polygons.
void AddPolytoPPoly(Tpoints& points, Tintegers& counts, const Tpoints& polygon) {
  points.insert(points.end(), polygon.begin(), polygon.end());
  counts.push_back(static_cast<std::int32_t>(polygon.size()));
}

void Addpolypoly(Tpoints& points, Tintegers& counts, std::int32_t& count, const Tpoints& more_points,
                 const Tintegers& more_counts, std::int32_t more_count) {
  points.insert(points.end(), more_points.begin(), more_points.end());
  counts.insert(counts.end(), more_counts.begin(), more_counts.end());
  // The polygon count saturates instead of overflowing.
  count = SaturatingAdd(count, more_count);
}

}  // namespace controls
