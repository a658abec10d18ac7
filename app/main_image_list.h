#pragma once

#include <QIcon>
#include <QList>

namespace app {

// The main window's image list, 16 x 16 pictures by index. The map tree
// uses 18 (a map of the module network), 20 (a table), 21 (a position,
// module or group) and 24 (a map of an older map file); the other places
// hold empty pictures.
QList<QIcon> CreateMainImageList();

}  // namespace app
