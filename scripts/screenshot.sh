#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# screenshot.sh PROGRAM DATABASE OUTPUT.png
# Starts Tessary under its own virtual X server, writes a new note in it as
# a user would (Ctrl+N, a title, formatted text), saves a picture of the
# screen, closes the window (which saves the note) and reports.
set -eu
program=$1 database=$2 shot=$3

export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
fdfile=$XDG_RUNTIME_DIR/display
Xvfb -displayfd 3 -screen 0 1360x768x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
for _ in $(seq 50); do [ -s "$fdfile" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$fdfile")"

"$program" "$database" >"$XDG_RUNTIME_DIR/out" 2>"$XDG_RUNTIME_DIR/err" &
app=$!
if ! window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessary - ' | head -n1); then
  echo "Tessary did not show its window:" >&2
  cat "$XDG_RUNTIME_DIR/err" >&2
  exit 1
fi
sleep 1
xdotool windowfocus --sync "$window"
xdotool key ctrl+n
xdotool type --delay 15 "Ideas for the weekend"
xdotool key Return ctrl+2
xdotool type --delay 15 "Saturday"
xdotool key Return ctrl+0 ctrl+shift+l
xdotool type --delay 15 "Farmers' market, then the "
xdotool key ctrl+b
xdotool type --delay 15 "new bakery"
xdotool key ctrl+b Return
xdotool type --delay 15 "Repot the basil"
xdotool key Return Return
xdotool type --delay 15 "Notes are saved as you type; Ctrl+Shift+F finds them again."
sleep 2
mkdir -p "$(dirname "$shot")"
import -window root "$shot"
xdotool windowfocus --sync "$window" key ctrl+q
wait $app
cat "$XDG_RUNTIME_DIR/out"
echo "Screenshot of the running window: $shot"
