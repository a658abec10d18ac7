#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace controls {

// Writes an ASCII DXF drawing, one text line per item of Lines. A group is
// two lines: the group code, then the value. Coordinates are scaled from the
// graph's value range to the drawing limits (without moving the origin).
class TDXFOut {
 public:
  TDXFOut(double x_min, double y_min, double x_max, double y_max, double dx_min, double dy_min, double dx_max,
          double dy_max, double text_height, std::uint8_t decimals);

  QStringList Lines;
  double XMin, XMax, YMin, YMax;
  double DXMin, DXMax, DYMin, DYMax;
  double TextHeight;
  std::uint8_t Decimals;

  double ToX(double x) const;
  double ToY(double y) const;
  // Fixed-point text with `Decimals` decimals and a point as the separator,
  // whatever the program's decimal separator is.
  QString FToA(double v) const;

  // One group. Control characters in the value (a line break in a title)
  // become blanks, so that a value cannot start groups of its own.
  void Group(int code, const QString& value);

  void Header();
  void Layer();
  void SetLayer(const QString& name);
  const QString& LayerName() const { return layer_; }
  void StartPoint(double x, double y, double z);
  void EndPoint(double x, double y, double z);
  void AddText(const QString& text);
  void Line(double x1, double y1, double z1, double x2, double y2, double z2);
  void Point(double x, double y, double z);
  void DText(double x, double y, double z, double height, double angle, const QString& text);
  void StartPolyLine(bool closed);
  void Vertex(double x, double y, double z);
  void EndPolyLine();
  void Trailer();

  // The whole text, each line followed by CR LF, in Latin-1.
  QByteArray Text() const;

 private:
  QString layer_;
};

}  // namespace controls
