#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main program
# (against the module simulator when no module is attached).
#
# Against the simulator, the program reaches a shared simulator (sim_server)
# started here, so that a program it starts (the sync utility) sees the same
# simulated modules; the simulator ends by itself once the last program
# using it has gone, which may be after the program itself has ended. The
# simulator's scenario is the file MERROW_SIM_SCENARIO names (for instance
# sim/scenarios/network.json), else the default one. With MERROW_SIM_SOCKET
# set, the program uses the simulator already serving there instead.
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

PROGRAM="$ROOT/build/app/Merrow"
SIM_SERVER="$ROOT/build/sim/sim_server"

# True when the program will use the simulator: asked for, or (the automatic
# choice) no module is attached -- no hidraw node carries the modules'
# vendor id.
uses_simulator() {
  case "${MERROW_HID_BACKEND:-}" in
    sim) return 0 ;;
    hidraw) return 1 ;;
  esac
  local uevent
  for uevent in /sys/class/hidraw/hidraw*/device/uevent; do
    [ -e "$uevent" ] || continue
    if grep -qi '^HID_ID=0003:000010B6:' "$uevent"; then return 1; fi
  done
  return 0
}

SIM_SERVER_PID=""
stop_simulator() {
  if [ -n "$SIM_SERVER_PID" ]; then
    kill -TERM "$SIM_SERVER_PID" 2>/dev/null || true
    wait "$SIM_SERVER_PID" 2>/dev/null || true
    SIM_SERVER_PID=""
  fi
}

# Starts sim_server and runs the program against it, exiting with the
# program's status. The server is stopped here only when it did not come
# up; once the program runs, it ends by itself after the last program that
# used it (the program, or a sync utility the program started) has gone.
run_with_simulator() {
  coproc SIM { exec "$SIM_SERVER" --exit-when-idle 2>&1; }
  SIM_SERVER_PID=$SIM_PID
  trap stop_simulator EXIT
  local ready=""
  read -r -t 30 ready <&"${SIM[0]}" || true
  if [[ "$ready" != "ready "* ]]; then
    echo "The module simulator did not start: ${ready:-no answer}" >&2
    case "$ready" in
      *"already serves "*)
        echo "To use that simulator: MERROW_SIM_SOCKET=${ready##*already serves } bash scripts/run.sh" >&2 ;;
    esac
    exit 1
  fi
  trap - EXIT
  local status=0
  MERROW_HID_BACKEND=sim MERROW_SIM_SOCKET="${ready#ready }" "$PROGRAM" "$@" || status=$?
  exit "$status"
}

if [ -z "${MERROW_SIM_SOCKET:-}" ] && uses_simulator; then
  run_with_simulator "$@"
fi
exec "$PROGRAM" "$@"
