#pragma once

// Colours and materials of the segment character display: bevel shades,
// colour schemes, the dark, light and shadow copies of the back material and
// laying a material over the picture.

#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

#include "controls/zo_indicator_types.h"
#include "platform/color.h"
#include "platform/geometry.h"

namespace controls {

// Each channel of c's RGB value raised by 32, at most 255.
platform::TColor GetLColor(platform::TColor c);
// Each channel lowered by 32, at least 0.
platform::TColor GetDColor(platform::TColor c);

// Every byte of the first width x 3 bytes of each scan line of a 24-bit
// image lowered by n (to 0 at the least) or raised by n (to 255 at the most).
void Getme24D(QImage& bitmap, int n);
void Getme24L(QImage& bitmap, int n);

// The dark, light and shadow copies of the back material (24 bits per pixel);
// an empty material gives three empty copies.
struct ZOMaterialCopies {
  QImage dark, light, shadow;
};
ZOMaterialCopies SETLD(const QImage& back_material, TZOMaterialShadowMode shadow_mode);

// A material counts as present when it has a width.
inline bool MaterialPresent(const QImage& material) { return material.width() != 0; }

// Where the copies of a tiled material go over a picture: (i x mw, j x mh)
// for i from 0 to pw div mw and j from 0 to ph div mh; none for a material
// without width or height.
std::vector<platform::TPoint> MaterialTilePositions(int picture_width, int picture_height, int material_width,
                                                    int material_height);

// Lays the material over a picture of the given size through the painter
// (whose clip limits what receives it): stretched over the whole picture, or
// tiled from the top-left corner.
void DrawLD(QPainter& picture, int picture_width, int picture_height, const QImage& material, TZOMaterialMode mode);

// The five colours a scheme sets (none for a value outside the table).
struct ZOSchemeColors {
  platform::TColor back, bevel, number_back, number_fore, number_fore1;
};
std::optional<ZOSchemeColors> ColorSchemeColors(TZOColorScheme scheme);

}  // namespace controls
