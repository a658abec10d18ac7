#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main program
# (against the module simulator when no module is attached).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build" -j "$JOBS"

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Merrow is built ($ROOT/build/app/Merrow) but there is no display to show it on:" >&2
  echo "set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen to run it without one." >&2
  exit 1
fi
exec "$ROOT/build/app/Merrow" "$@"
