/*
 * Builds the main window's picture list: 25 entries, all empty icons except four that are painted
 * at run time onto transparent 16 x 16 pixmaps. The painting helpers return finished pixmaps, and
 * CreateMainImageList places them at the fixed indices 18, 20, 21 and 24.
 */
#include "app/main_image_list.h"

#include <QPainter>
#include <QPixmap>

namespace app {
namespace {

// The side in pixels of every picture; each helper sizes its pixmap with it.
constexpr int kSize = 16;
// The number of places in the list; the highest index filled, 24, must stay below it.
constexpr int kCount = 25;

// A module chip with pins on both sides.
QPixmap Chip(const QColor& body) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(200, 200, 200));
  // Pins at y = 3, 6, 9 and 12 on each side: four per side, drawn before the body so the body's
  // outline covers their inner ends.
  for (int y = 3; y <= 12; y += 3) {
    painter.drawLine(1, y, 3, y);
    painter.drawLine(12, y, 14, y);
  }
  painter.setPen(Qt::black);
  painter.setBrush(body);
  painter.drawRect(3, 1, 9, 13);
  painter.setPen(Qt::white);
  painter.drawPoint(5, 3);
  return pixmap;
}

// A small table of cells with a shaded header row and column.
QPixmap Table() {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.fillRect(1, 2, 14, 12, Qt::white);
  painter.fillRect(1, 2, 14, 3, QColor(96, 96, 96));
  painter.fillRect(1, 2, 3, 12, QColor(96, 96, 96));
  painter.setPen(QColor(64, 64, 64));
  // Column lines at x = 1, 5, 9 and 13 and, below, row lines at y = 2, 5, 8, 11 and 14, drawn over
  // the shaded header fills.
  for (int x = 1; x <= 15; x += 4) painter.drawLine(x, 2, x, 14);
  for (int y = 2; y <= 14; y += 3) painter.drawLine(1, y, 15, y);
  return pixmap;
}

// A folder.
QPixmap Folder() {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(128, 96, 0));
  painter.setBrush(QColor(230, 190, 60));
  painter.drawRect(1, 3, 6, 2);
  painter.drawRect(1, 5, 14, 9);
  return pixmap;
}

}  // namespace

QList<QIcon> CreateMainImageList() {
  QList<QIcon> images;
  // Every place is filled with an empty icon first so that the indexed assignments below stay
  // inside the list.
  for (int i = 0; i < kCount; ++i) images.append(QIcon());
  images[18] = QIcon(Chip(QColor(40, 40, 160)));
  images[20] = QIcon(Table());
  images[21] = QIcon(Folder());
  images[24] = QIcon(Chip(QColor(170, 110, 20)));
  return images;
}

}  // namespace app
