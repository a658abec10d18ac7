#include "app/logo_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmapCache>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <initializer_list>

namespace app {
namespace {

// The lettering: square-cut letters with chamfered corners, built from
// rectangles and strokes and cut to the letter's box. A letter is `h` units
// high; `t` is the weight of its upright strokes, horizontal strokes are a
// little lighter.
struct TLettering {
  double h = 10.0;
  double t = 2.5;
  double chamfer = 1.8;
  double spacing = 1.1;
};

QPainterPath Box(double x, double y, double w, double h) {
  QPainterPath path;
  path.addRect(QRectF(x, y, w, h));
  return path;
}

// A rectangle whose four corners are cut at 45 degrees by `c`.
QPainterPath ChamferedBox(double x, double y, double w, double h, double c) {
  QPainterPath path;
  path.moveTo(x + c, y);
  path.lineTo(x + w - c, y);
  path.lineTo(x + w, y + c);
  path.lineTo(x + w, y + h - c);
  path.lineTo(x + w - c, y + h);
  path.lineTo(x + c, y + h);
  path.lineTo(x, y + h - c);
  path.lineTo(x, y + c);
  path.closeSubpath();
  return path;
}

QPainterPath Polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(points)));
  path.closeSubpath();
  return path;
}

QPainterPath Stroke(std::initializer_list<QPointF> points, double width) {
  QPainterPath line;
  bool first = true;
  for (const QPointF& point : points) {
    if (first) {
      line.moveTo(point);
      first = false;
    } else {
      line.lineTo(point);
    }
  }
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::SquareCap);
  stroker.setJoinStyle(Qt::MiterJoin);
  stroker.setMiterLimit(8);
  return stroker.createStroke(line);
}

double LetterWidth(QChar letter, const TLettering& s) {
  const double u = s.h / 10.0;
  switch (letter.unicode()) {
    case 'E': return 6.4 * u;
    case 'L': return 6.0 * u;
    case 'C':
    case 'S': return 7.0 * u;
    case 'V': return 8.0 * u;
    case 'K': return 7.2 * u;
    case 'O':
    case 'N': return 7.6 * u;
    default: return 7.4 * u;
  }
}

// One letter with its box at the origin. Letters the logos do not use are
// left empty.
QPainterPath Letter(QChar letter, const TLettering& s) {
  const double w = LetterWidth(letter, s);
  const double h = s.h;
  const double t = s.t;
  const double b = t * 0.9;  // horizontal strokes
  const double c = s.chamfer;
  const double i = t / 2;
  QPainterPath shape;
  switch (letter.unicode()) {
    case 'A':
      shape = ChamferedBox(0, 0, w, h + c, c)
                  .subtracted(ChamferedBox(t, b, w - 2 * t, h * 0.52 - b + c * 0.6, c * 0.6))
                  .subtracted(Box(t, h * 0.52 + b, w - 2 * t, h));
      break;
    case 'C':
      shape = ChamferedBox(0, 0, w, h, c)
                  .subtracted(ChamferedBox(t, b, w - 2 * t, h - 2 * b, c * 0.6))
                  .subtracted(Box(w - t - 0.1, h * 0.36, t + 1, h * 0.28));
      break;
    case 'E':
      shape = Box(0, 0, t, h)
                  .united(Box(0, 0, w, b))
                  .united(Box(0, h / 2 - b / 2, w * 0.8, b))
                  .united(Box(0, h - b, w, b));
      break;
    case 'H':
      shape = Box(0, 0, t, h).united(Box(w - t, 0, t, h)).united(Box(0, h / 2 - b / 2, w, b));
      break;
    case 'K':
      shape = Box(0, 0, t, h)
                  .united(Stroke({QPointF(t * 0.6, h * 0.62), QPointF(w - t * 0.55, 0)}, t * 0.95))
                  .united(Stroke({QPointF(t * 1.2, h * 0.42), QPointF(w - t * 0.55, h)}, t * 0.95));
      break;
    case 'L':
      shape = Box(0, 0, t, h).united(Box(0, h - b, w, b));
      break;
    case 'N':
      shape = Box(0, 0, t, h)
                  .united(Box(w - t, 0, t, h))
                  .united(Stroke({QPointF(i, 0), QPointF(w - i, h)}, t * 1.05));
      break;
    case 'O':
      shape = ChamferedBox(0, 0, w, h, c).subtracted(ChamferedBox(t, b, w - 2 * t, h - 2 * b, c * 0.6));
      break;
    case 'R': {
      // The bowl's lower bar is lighter, to leave the bowl an open counter.
      const double bowl = h * 0.6;
      const double lower = b * 0.8;
      const QPainterPath counter = ChamferedBox(t, b, w - 2 * t, bowl - b - lower, c * 0.35);
      shape = Box(0, 0, t, h)
                  .united(ChamferedBox(0, 0, w, bowl, c))
                  .united(Polygon({QPointF(w * 0.3, bowl - lower), QPointF(w * 0.3 + t * 1.15, bowl - lower),
                                   QPointF(w, h), QPointF(w - t * 1.15, h)}))
                  .subtracted(counter);
      break;
    }
    case 'S':
      shape = Box(0, 0, w, b)
                  .united(Box(0, 0, t, h / 2))
                  .united(Box(0, h / 2 - b / 2, w, b))
                  .united(Box(w - t, h / 2, t, h / 2))
                  .united(Box(0, h - b, w, b));
      break;
    case 'V': {
      // Upright at the top, then both arms run in to a flat foot.
      const double knee = h * 0.36;
      QPainterPath v;
      v.moveTo(0, 0);
      v.lineTo(t, 0);
      v.lineTo(t, knee);
      v.lineTo(w / 2, h - b * 1.7);
      v.lineTo(w - t, knee);
      v.lineTo(w - t, 0);
      v.lineTo(w, 0);
      v.lineTo(w, knee + t * 0.5);
      v.lineTo(w / 2 + t * 0.55, h);
      v.lineTo(w / 2 - t * 0.55, h);
      v.lineTo(0, knee + t * 0.5);
      v.closeSubpath();
      shape = v;
      break;
    }
    default:
      return {};
  }
  return shape.intersected(ChamferedBox(0, 0, w, h, c)).simplified();
}

// A word of letters from the origin; `width` receives its advance.
QPainterPath Word(const QString& text, const TLettering& s, double* width = nullptr) {
  QPainterPath word;
  double x = 0;
  for (qsizetype k = 0; k < text.size(); ++k) {
    if (k > 0) x += s.spacing;
    word.addPath(Letter(text[k], s).translated(x, 0));
    x += LetterWidth(text[k], s);
  }
  if (width != nullptr) *width = x;
  return word;
}

// Leans a shape of height h to the right, its baseline in place.
QTransform Italic(double h, double lean = 0.22) { return QTransform(1, 0, -lean, 1, lean * h, 0); }

QLinearGradient Chrome(double top, double bottom) {
  QLinearGradient chrome(QPointF(0, top), QPointF(0, bottom));
  chrome.setColorAt(0.0, kLogoChromeLight);
  chrome.setColorAt(0.42, QColor(0xD2, 0xD6, 0xDC));
  chrome.setColorAt(0.5, QColor(0x5E, 0x64, 0x6C));
  chrome.setColorAt(0.58, QColor(0x8A, 0x90, 0x99));
  chrome.setColorAt(0.82, QColor(0xCA, 0xCF, 0xD5));
  chrome.setColorAt(1.0, QColor(0xF0, 0xF2, 0xF4));
  return chrome;
}

void Shadowed(QPainter& painter, const QPainterPath& shape, double offset) {
  painter.fillPath(shape.translated(offset, offset * 1.2), QColor(0, 0, 0, 170));
}

void Outlined(QPainter& painter, const QPainterPath& shape, const QBrush& fill, double outline) {
  painter.fillPath(shape, fill);
  painter.strokePath(shape, QPen(QColor(0x12, 0x12, 0x14), outline, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

// The product logo in its own units: "KORVANE" in leaning chrome letters
// over a speed stripe, and the "V" on a red badge at its right. The box is
// what the drawing covers, its outlines and shadows included.
constexpr double kProductLeft = -0.3;
constexpr double kProductTop = -1.8;
constexpr double kProductWidth = 74.1;
constexpr double kProductHeight = 16.2;

void PaintProduct(QPainter& painter) {
  const TLettering letters;
  double word_width = 0;
  const QTransform lean = Italic(letters.h);
  const QPainterPath word = lean.map(Word(QStringLiteral("KORVANE"), letters, &word_width));

  // The speed stripe: a thin wedge that thickens towards the badge.
  QPainterPath stripe;
  stripe.moveTo(0.6, 12.1);
  stripe.lineTo(word_width + 0.4, 11.2);
  stripe.lineTo(word_width - 0.2, 13.2);
  stripe.lineTo(0.6, 12.5);
  stripe.closeSubpath();
  stripe = lean.map(stripe);
  QLinearGradient stripe_fill(QPointF(0, 0), QPointF(word_width, 0));
  stripe_fill.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF, 40));
  stripe_fill.setColorAt(0.35, kLogoChromeLight);
  stripe_fill.setColorAt(1.0, QColor(0xB8, 0xBE, 0xC6));

  // The badge: a shield with a chrome rim, a red field and a chrome "V".
  const double badge_left = word_width + 1.8;
  const double bw = 11.0;
  auto shield = [&](double inset) {
    QPainterPath path;
    const double c = 2.0 - inset * 0.4;
    path.moveTo(badge_left + inset + c, -1.6 + inset);
    path.lineTo(badge_left + bw - inset - c, -1.6 + inset);
    path.lineTo(badge_left + bw - inset, -1.6 + inset + c);
    path.lineTo(badge_left + bw - inset, 8.6 - inset * 0.4);
    path.lineTo(badge_left + bw / 2, 13.6 - inset * 1.3);
    path.lineTo(badge_left + inset, 8.6 - inset * 0.4);
    path.lineTo(badge_left + inset, -1.6 + inset + c);
    path.closeSubpath();
    return lean.map(path);
  };
  const QPainterPath rim = shield(0);
  const QPainterPath field = shield(1.0);
  TLettering badge_letters;
  badge_letters.h = 8.6;
  badge_letters.t = 2.3;
  badge_letters.chamfer = 1.2;
  const double vw = LetterWidth(QLatin1Char('V'), badge_letters);
  const QPainterPath badge_v =
      lean.map(Letter(QLatin1Char('V'), badge_letters).translated(badge_left + (bw - vw) / 2, -0.2));

  Shadowed(painter, word, 0.45);
  Shadowed(painter, stripe, 0.45);
  Shadowed(painter, rim, 0.45);

  const QBrush chrome(Chrome(0, letters.h));
  Outlined(painter, word, chrome, 0.28);
  Outlined(painter, stripe, stripe_fill, 0.2);

  Outlined(painter, rim, QBrush(Chrome(-1.6, 13.6)), 0.28);
  QLinearGradient red(QPointF(0, -0.6), QPointF(0, 12.3));
  red.setColorAt(0.0, QColor(0xFF, 0x3A, 0x40));
  red.setColorAt(0.45, kLogoRed);
  red.setColorAt(1.0, QColor(0x5A, 0x02, 0x08));
  Outlined(painter, field, red, 0.22);
  // A gloss across the upper half of the field.
  QPainterPath gloss;
  gloss.addRect(QRectF(badge_left - 4, -2, bw + 8, 6.2));
  QLinearGradient shine(QPointF(0, -0.6), QPointF(0, 4.2));
  shine.setColorAt(0.0, QColor(255, 255, 255, 90));
  shine.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.fillPath(field.intersected(gloss), shine);
  Shadowed(painter, badge_v, 0.35);
  Outlined(painter, badge_v, QBrush(Chrome(-0.2, 8.4)), 0.24);
}

// The maker's logo in its own units: a chrome ring crossed by a red orbit
// around a red core, beside "ORVELL" over a rule and "RESEARCH"; the box
// the drawing covers.
constexpr double kMakerLeft = -1.9;
constexpr double kMakerTop = -0.1;
constexpr double kMakerWidth = 57.7;
constexpr double kMakerHeight = 14.5;

void PaintMaker(QPainter& painter) {
  const QPointF centre(7, 7);
  QPainterPath ring;
  ring.addEllipse(centre, 7, 7);
  QPainterPath hole;
  hole.addEllipse(centre, 5.3, 5.3);
  ring = ring.subtracted(hole);
  QLinearGradient ring_fill(QPointF(1, 0), QPointF(13, 14));
  ring_fill.setColorAt(0.0, kLogoChromeLight);
  ring_fill.setColorAt(0.48, QColor(0xC4, 0xC9, 0xCF));
  ring_fill.setColorAt(0.52, QColor(0x5A, 0x60, 0x68));
  ring_fill.setColorAt(1.0, QColor(0xD8, 0xDC, 0xE0));
  painter.fillPath(ring, ring_fill);

  QPainterPath orbit;
  orbit.addEllipse(QPointF(0, 0), 9.4, 3.0);
  orbit = QTransform().translate(centre.x(), centre.y()).rotate(-28).map(orbit);
  painter.strokePath(orbit, QPen(kLogoRed, 0.7));

  QRadialGradient core(centre - QPointF(0.6, 0.6), 2.4);
  core.setColorAt(0.0, QColor(0xFF, 0x9A, 0x9A));
  core.setColorAt(0.35, kLogoRed);
  core.setColorAt(1.0, QColor(0x70, 0x04, 0x0A));
  painter.setPen(Qt::NoPen);
  painter.setBrush(core);
  painter.drawEllipse(centre, 2.0, 2.0);
  // The electron on the orbit, at its upper right.
  painter.setBrush(kLogoChromeLight);
  painter.drawEllipse(QTransform().translate(centre.x(), centre.y()).rotate(-28).map(QPointF(8.2, -1.45)), 0.9, 0.9);

  TLettering name;
  name.h = 8.0;
  name.t = 1.8;
  name.chamfer = 1.3;
  name.spacing = 1.0;
  double name_width = 0;
  const QPainterPath maker = Word(QStringLiteral("ORVELL"), name, &name_width).translated(17.5, 0.4);
  painter.fillPath(maker, QBrush(Chrome(0.4, 8.4)));

  painter.fillRect(QRectF(17.5, 9.6, name_width, 0.45), QColor(0xB0, 0xB6, 0xBE));

  // "RESEARCH" spread to the width of the name.
  TLettering small;
  small.h = 3.4;
  small.t = 0.72;
  small.chamfer = 0.5;
  small.spacing = 0;
  double plain = 0;
  Word(QStringLiteral("RESEARCH"), small, &plain);
  small.spacing = (name_width - plain) / 7.0;
  painter.fillPath(Word(QStringLiteral("RESEARCH"), small).translated(17.5, 10.9), kLogoRed);
}

}  // namespace

void PaintLogo(QPainter& painter, TLogo logo, const QRectF& area) {
  const bool product = logo == TLogo::Product;
  const QRectF own = product ? QRectF(kProductLeft, kProductTop, kProductWidth, kProductHeight)
                             : QRectF(kMakerLeft, kMakerTop, kMakerWidth, kMakerHeight);
  const double scale = std::min(area.width() / own.width(), area.height() / own.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(area.center());
  painter.scale(scale, scale);
  painter.translate(-own.center());
  if (product) {
    PaintProduct(painter);
  } else {
    PaintMaker(painter);
  }
  painter.restore();
}

QPixmap LogoPixmap(TLogo logo, QSize size, qreal device_pixel_ratio) {
  // The shown and the hidden pictures of a window share one drawing.
  const QString key = QStringLiteral("merrow-logo-%1-%2x%3@%4")
                          .arg(static_cast<int>(logo))
                          .arg(size.width())
                          .arg(size.height())
                          .arg(device_pixel_ratio);
  QPixmap picture;
  if (QPixmapCache::find(key, &picture)) return picture;
  picture = QPixmap(size * device_pixel_ratio);
  picture.setDevicePixelRatio(device_pixel_ratio);
  picture.fill(Qt::transparent);
  if (size.isEmpty()) return picture;
  QPainter painter(&picture);
  // A small margin keeps the shadows and the outline inside the picture.
  const double margin = std::max(1.0, size.height() * 0.05);
  PaintLogo(painter, logo, QRectF(QPointF(0, 0), QSizeF(size)).adjusted(margin, margin, -margin, -margin));
  painter.end();
  QPixmapCache::insert(key, picture);
  return picture;
}

TLogoPicture::TLogoPicture(QWidget* parent, const QString& name, TLogo logo, QRect geometry)
    : QLabel(parent), logo_(logo) {
  setObjectName(name);
  setAccessibleName(logo == TLogo::Product ? QStringLiteral("Korvane V") : QStringLiteral("Orvell Research"));
  setAlignment(Qt::AlignCenter);
  setGeometry(geometry);
  Redraw();
}

void TLogoPicture::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Redraw();
}

void TLogoPicture::Redraw() { setPixmap(LogoPixmap(logo_, size(), devicePixelRatioF())); }

}  // namespace app
