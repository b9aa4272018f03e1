#!/usr/bin/env bash
# Runs a windowed test under a window manager (openbox) on the display xvfb-run made, so that focus,
# activation, placement and decorations behave as on a person's desktop. Usage: with-window-manager.sh
# PROGRAM ARGS...; ends as the program ends.
set -u
ready=$(mktemp -u "${TMPDIR:-/tmp}/zarn-wm.XXXXXX")
log=$(mktemp "${TMPDIR:-/tmp}/zarn-wm-log.XXXXXX")
# --startup runs once openbox manages the screen.
openbox --sm-disable --startup "touch $ready" >"$log" 2>&1 &
wm=$!
stop_wm() { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -f "$ready" "$log"; }
trap stop_wm EXIT
for _ in $(seq 1 1200); do
    [ -e "$ready" ] && break
    if ! kill -0 "$wm" 2>/dev/null; then
        echo "with-window-manager: openbox ended before it managed the screen:"; cat "$log"; exit 1
    fi
    sleep 0.05
done
if [ ! -e "$ready" ]; then
    echo "with-window-manager: openbox did not manage the screen within 60 s:"; cat "$log"; exit 1
fi
"$@"
