#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main program
# (against the module simulator when no module is attached).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build" -j "$JOBS"

if [ -x "$ROOT/build/app/Merrow" ]; then
  exec "$ROOT/build/app/Merrow" "$@"
fi
echo "Build finished. The main program (Merrow) is not built yet: so far the"
echo "project holds its libraries, the module simulator and their tests."
