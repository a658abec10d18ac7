/*
 * Builds an ASCII DXF drawing in memory as a list of text lines. Header writes the limits and a
 * single layer table and leaves the ENTITIES section open, the entity methods then append groups
 * on the current layer, and Trailer closes the section and the file. Text joins the lines with CR
 * LF. Between StartPolyLine and EndPolyLine only Vertex calls should follow.
 */
#include "controls/dxf_out.h"

#include "controls/xy_graph.h"
#include "platform/number_text.h"

namespace controls {

TDXFOut::TDXFOut(double x_min, double y_min, double x_max, double y_max, double dx_min, double dy_min,
                 double dx_max, double dy_max, double text_height, std::uint8_t decimals)
    : XMin(x_min),
      XMax(x_max),
      YMin(y_min),
      YMax(y_max),
      DXMin(dx_min),
      DXMax(dx_max),
      DYMin(dy_min),
      DYMax(dy_max),
      TextHeight(text_height),
      Decimals(decimals) {}

// The value is only scaled, not shifted: with XMin = 0, XMax = 10, DXMin = 0 and DXMax = 100, x =
// 5 gives 50. An empty value range returns x unchanged, which also avoids a division by zero.
double TDXFOut::ToX(double x) const { return XMax == XMin ? x : x * (DXMax - DXMin) / (XMax - XMin); }

double TDXFOut::ToY(double y) const { return YMax == YMin ? y : y * (DYMax - DYMin) / (YMax - YMin); }

// The text is cut to 32 characters, and the first comma becomes a point, so "3,14" is written as
// "3.14".
QString TDXFOut::FToA(double v) const {
  QString text =
      QString::fromLatin1(platform::FloatToStrF(v, platform::TFloatFormat::ffFixed, 16, Decimals)).left(32);
  const qsizetype comma = text.indexOf(QLatin1Char(','));
  if (comma >= 0) text[comma] = QLatin1Char('.');
  return text;
}

void TDXFOut::Group(int code, const QString& value) {
  QString clean = value;
  for (QChar& c : clean) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
  }
  Lines << QString::number(code) << clean;
}

// Resets the current layer to "0" and declares that one layer in the LAYER table with colour 7
// (group 62) and the CONTINUOUS line type (group 6). The ENTITIES section is left open for the
// entity methods.
void TDXFOut::Header() {
  layer_ = QStringLiteral("0");
  Group(0, QStringLiteral("SECTION"));
  Group(2, QStringLiteral("HEADER"));
  Group(9, QStringLiteral("$LIMMIN"));
  Group(10, FToA(DXMin));
  Group(20, FToA(DYMin));
  Group(9, QStringLiteral("$LIMMAX"));
  Group(10, FToA(DXMax));
  Group(20, FToA(DYMax));
  Group(0, QStringLiteral("ENDSEC"));
  Group(0, QStringLiteral("SECTION"));
  Group(2, QStringLiteral("TABLES"));
  Group(0, QStringLiteral("TABLE"));
  Group(2, QStringLiteral("LAYER"));
  Group(70, QStringLiteral("1"));
  Group(0, QStringLiteral("LAYER"));
  Group(2, QStringLiteral("0"));
  Group(70, QStringLiteral("64"));
  Group(62, QStringLiteral("7"));
  Group(6, QStringLiteral("CONTINUOUS"));
  Group(0, QStringLiteral("ENDTAB"));
  Group(0, QStringLiteral("ENDSEC"));
  Group(0, QStringLiteral("SECTION"));
  Group(2, QStringLiteral("ENTITIES"));
}

// Every entity method calls this right after its type group, so each entity carries the current
// layer.
void TDXFOut::Layer() { Group(8, layer_); }

void TDXFOut::SetLayer(const QString& name) { layer_ = ToStr32(name); }

void TDXFOut::StartPoint(double x, double y, double z) {
  Group(10, FToA(x));
  Group(20, FToA(y));
  Group(30, FToA(z));
}

void TDXFOut::EndPoint(double x, double y, double z) {
  Group(11, FToA(x));
  Group(21, FToA(y));
  Group(31, FToA(z));
}

void TDXFOut::AddText(const QString& text) { Group(1, text); }

void TDXFOut::Line(double x1, double y1, double z1, double x2, double y2, double z2) {
  Group(0, QStringLiteral("LINE"));
  Layer();
  StartPoint(x1, y1, z1);
  EndPoint(x2, y2, z2);
}

void TDXFOut::Point(double x, double y, double z) {
  Group(0, QStringLiteral("POINT"));
  Layer();
  StartPoint(x, y, z);
}

void TDXFOut::DText(double x, double y, double z, double height, double angle, const QString& text) {
  Group(0, QStringLiteral("TEXT"));
  Layer();
  StartPoint(x, y, z);
  Group(40, FToA(height));
  AddText(text);
  Group(50, FToA(angle));
}

// Group 66 = 1 says that vertices follow, and the polyline's own point is 0, 0, 0. Flag 8 marks a
// 3D polyline; adding the closed bit gives 9.
void TDXFOut::StartPolyLine(bool closed) {
  Group(0, QStringLiteral("POLYLINE"));
  Layer();
  Group(66, QStringLiteral("1"));
  StartPoint(0, 0, 0);
  Group(70, closed ? QStringLiteral("9") : QStringLiteral("8"));
}

// Flag 32 marks a vertex of a 3D polyline, matching the flag set in StartPolyLine.
void TDXFOut::Vertex(double x, double y, double z) {
  Group(0, QStringLiteral("VERTEX"));
  Layer();
  StartPoint(x, y, z);
  Group(70, QStringLiteral("32"));
}

// SEQEND ends the vertex list that StartPolyLine opened.
void TDXFOut::EndPolyLine() {
  Group(0, QStringLiteral("SEQEND"));
  Layer();
}

void TDXFOut::Trailer() {
  Group(0, QStringLiteral("ENDSEC"));
  Group(0, QStringLiteral("EOF"));
}

QByteArray TDXFOut::Text() const {
  QByteArray out;
  for (const QString& line : Lines) {
    out += line.toLatin1();  // a character outside Latin-1 becomes "?"
    out += "\r\n";
  }
  return out;
}

}  // namespace controls
