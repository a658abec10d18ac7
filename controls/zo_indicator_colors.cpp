/*
 * Makes lighter and darker shades of colours and of 24-bit images by fixed steps with clamping,
 * builds dark, light and shadow copies of a back material from those image shifts, lays a material
 * over a picture, and maps a colour scheme to its five colours. Shift is the per-channel worker
 * behind the colour shades, and ForEachByte is the per-byte worker behind Getme24D and Getme24L.
 * SETLD converts the material to RGB888 before shifting it.
 */
#include "controls/zo_indicator_colors.h"

#include <algorithm>

namespace controls {
namespace {

using platform::TColor;

// The colour goes through ColorToRGB first, so the shift works on real channel values. Each
// channel is clamped, so 240 + 32 gives 255 and 20 - 32 gives 0.
TColor Shift(TColor c, int delta) {
  TColor rgb = platform::ColorToRGB(c);
  auto ch = [delta](int v) { return static_cast<std::uint8_t>(std::clamp(v + delta, 0, 255)); };
  return TColor(ch(rgb.Red()), ch(rgb.Green()), ch(rgb.Blue()));
}

template <class Op>
void ForEachByte(QImage& bitmap, Op op) {
  if (bitmap.isNull()) return;
  // The conversion replaces the caller's image with a 24-bit one, so the image also changes
  // format. Only width x 3 bytes of each line are touched, which leaves any scan-line padding
  // unchanged.
  if (bitmap.format() != QImage::Format_RGB888) bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
  const int bytes = bitmap.width() * 3;
  for (int y = 0; y < bitmap.height(); ++y) {
    uchar* line = bitmap.scanLine(y);
    for (int i = 0; i < bytes; ++i) line[i] = op(line[i]);
  }
}

}  // namespace

TColor GetLColor(TColor c) { return Shift(c, 32); }
TColor GetDColor(TColor c) { return Shift(c, -32); }

void Getme24D(QImage& bitmap, int n) {
  // The comparison is done in int, so the byte never wraps. With n = 64, 40 becomes 0 and 100
  // becomes 36.
  ForEachByte(bitmap, [n](uchar b) { return static_cast<uchar>(b < n ? 0 : b - n); });
}

void Getme24L(QImage& bitmap, int n) {
  // With n = 64, 200 becomes 255 and 150 becomes 214.
  ForEachByte(bitmap, [n](uchar b) { return static_cast<uchar>(b > 255 - n ? 255 : b + n); });
}

ZOMaterialCopies SETLD(const QImage& back_material, TZOMaterialShadowMode shadow_mode) {
  ZOMaterialCopies copies;
  if (back_material.isNull()) return copies;
  // Each copy: the material at (0, 0) on a 24-bit bitmap of its size.
  const QImage base = back_material.convertToFormat(QImage::Format_RGB888);
  copies.dark = base.copy();
  copies.light = base.copy();
  copies.shadow = base.copy();
  Getme24D(copies.dark, 64);
  Getme24L(copies.light, 64);
  // Any shadow mode other than msmDark and msmLight leaves the shadow as an unshifted copy.
  if (shadow_mode == msmDark) {
    Getme24D(copies.shadow, 32);
  } else if (shadow_mode == msmLight) {
    Getme24L(copies.shadow, 32);
  }
  return copies;
}

std::vector<platform::TPoint> MaterialTilePositions(int picture_width, int picture_height, int material_width,
                                                    int material_height) {
  std::vector<platform::TPoint> out;
  // This guard keeps the divisions below from dividing by zero.
  if (material_width <= 0 || material_height <= 0) return out;
  // i runs up to pw div mw inclusive, so a partial tile at the right edge is still drawn. With pw
  // = 50 and mw = 20, tiles go at x = 0, 20 and 40. When pw is an exact multiple, the last tile
  // starts at the picture's edge.
  for (int i = 0; i <= picture_width / material_width; ++i)
    for (int j = 0; j <= picture_height / material_height; ++j) out.push_back({i * material_width, j * material_height});
  return out;
}

void DrawLD(QPainter& picture, int picture_width, int picture_height, const QImage& material, TZOMaterialMode mode) {
  if (material.isNull()) return;
  // In stretch mode the whole material is scaled to the picture rectangle, and nothing is tiled.
  if (mode == mmStretch) {
    picture.drawImage(QRect(0, 0, picture_width, picture_height), material);
    return;
  }
  for (const platform::TPoint& p :
       MaterialTilePositions(picture_width, picture_height, material.width(), material.height()))
    picture.drawImage(QPoint(p.x, p.y), material);
}

std::optional<ZOSchemeColors> ColorSchemeColors(TZOColorScheme scheme) {
  using platform::clBlack;
  using platform::clGray;
  using platform::clMaroon;
  using platform::clRed;
  using platform::clWhite;
  using platform::clYellow;
  auto rgb = TColor::FromRGB;
  switch (scheme) {
    case csSilver: return ZOSchemeColors{rgb(0xDDDDDD), rgb(0xDDDDDD), rgb(0xD3D3D3), rgb(0x363636), clRed};
    case csInvSilver: return ZOSchemeColors{clBlack, rgb(0xDDDDDD), rgb(0x363636), rgb(0xDDDDDD), clRed};
    case csWhite: return ZOSchemeColors{clWhite, rgb(0xDDDDDD), clWhite, clBlack, clRed};
    case csBlack: return ZOSchemeColors{clBlack, clGray, clBlack, clWhite, rgb(0xFF8000)};
    case csPlasma: return ZOSchemeColors{clMaroon, clMaroon, rgb(0x800040), rgb(0xFFBF48), rgb(0xFFFF80)};
    case csInvPlasma: return ZOSchemeColors{rgb(0xFFBF48), rgb(0xFFBF48), rgb(0xF7A357), clMaroon, rgb(0xFC4727)};
    case csVorn: return ZOSchemeColors{rgb(0x0000A0), rgb(0x0000A0), rgb(0x004080), rgb(0x76F3DA), clYellow};
  }
  // Only a value outside the listed schemes reaches this line.
  return std::nullopt;
}

}  // namespace controls
