#!/usr/bin/env bash
# Runs a command on a virtual X display and a private session bus, so GUI
# tests work on a machine without a desktop.
set -euo pipefail
if [ -n "${QUELNOR_USE_CURRENT_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"
