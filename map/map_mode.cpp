/*
 * Merges the layout codes of several tables into one combined Layout.
 */
#include "map/map_mode.h"

namespace map {

void TKorMapMode::AddLayout(TKorTableLayout code) {
  if (Layout == 0) {
    Layout = code;
    return;
  }
  // For example, Cylinder then Gear gives CylinderGear, while Gear then Basic stays Gear: once
  // Layout is set, Basic and unknown codes change nothing.
  switch (code) {
    case kLayoutCylinder:
      if (Layout == kLayoutBasic) Layout = kLayoutCylinder;
      else if (Layout == kLayoutGear) Layout = kLayoutCylinderGear;
      break;
    case kLayoutGear:
      if (Layout == kLayoutBasic) Layout = kLayoutGear;
      else if (Layout == kLayoutCylinder) Layout = kLayoutCylinderGear;
      break;
    case kLayoutCylinderGear:
      Layout = kLayoutCylinderGear;
      break;
    default:
      break;
  }
}

}  // namespace map
