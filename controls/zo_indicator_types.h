#pragma once

#include <QObject>

// Enumerations of the segment character display (TZOeverLiquidIndicator),
// shared by its geometry, colour and widget units. Ordinals are those that
// the forms stream.
namespace controls::zo {
Q_NAMESPACE

enum TZOIndicatorKind { ik7segment, ik5x7matrix, ik9segment };
Q_ENUM_NS(TZOIndicatorKind)

enum TZOBevelKind { bkUP, bkDown, bkNone };
Q_ENUM_NS(TZOBevelKind)

enum TZOIndicatorStyle { isThin, isNormal, isThick };
Q_ENUM_NS(TZOIndicatorStyle)

enum TZOMouseAction { maNone, maColor, maWidth, maBoth };
Q_ENUM_NS(TZOMouseAction)

enum TZOTransparentMode { tmNone, tmBackOnly, tmAll };
Q_ENUM_NS(TZOTransparentMode)

enum TZOColorScheme { csSilver, csInvSilver, csWhite, csBlack, csPlasma, csInvPlasma, csVorn };
Q_ENUM_NS(TZOColorScheme)

enum TZOMaterialShadowMode { msmDark, msmLight, msmNone };
Q_ENUM_NS(TZOMaterialShadowMode)

enum TZOMaterialMode { mmStretch, mmTile };
Q_ENUM_NS(TZOMaterialMode)

}  // namespace controls::zo

namespace controls {
using namespace controls::zo;  // NOLINT: the enumerators are used unqualified, as the forms name them
}  // namespace controls
