#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# screenshot_tree.sh PROGRAM DATABASE OUTPUT.png
# Starts Tessary under its own virtual X server and organises the notes of
# DATABASE as a user would, with the keyboard alone: a new note that links
# to another (Ctrl+K), notes moved into others (Alt+Up, Alt+Down,
# Alt+Right), notes opened in tabs (Ctrl+P, Ctrl+Enter), one pinned from
# the command palette (Ctrl+Shift+P); then saves a picture of the screen,
# with the tree, the tabs and the backlinks of the note shown, and quits.
# Settings and the search index stay in a temporary folder.
set -eu
program=$1 database=$2 shot=$3

work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
export XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 1360x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

"$program" "$database" >"$work/out" 2>"$work/err" &
app=$!
if ! window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessary - ' | head -n1); then
  echo "Tessary did not show its window:" >&2
  cat "$work/err" >&2
  exit 1
fi
sleep 1
# Without a window manager, nothing gives the keyboard back to the main
# window when a dialog closes: each step begins by giving it.
step() {
  xdotool windowfocus --sync "$window"
  xdotool key --delay 60 "$@"
}
write() { xdotool type --delay 15 "$1"; }
go_to() { step ctrl+p; write "$1"; xdotool key --delay 60 "${2:-Return}"; sleep 0.3; }
in_tree() { go_to "$1"; step ctrl+shift+f Escape; }

# A note that links to a recipe.
step ctrl+n; write "Kitchen"; xdotool key Return
write "Recipes to try this month: "
step ctrl+k; write "ratat"; xdotool key Return
# Into folders: the recipe into "Kitchen", the script into the meeting.
in_tree "Ratatouille"
step alt+Down alt+Down alt+Down alt+Down alt+Down alt+Right
in_tree "Backup script"
step alt+Right
in_tree "Typography"
step ctrl+shift+p; write "pin to top"; xdotool key Return
# Tabs, and the recipe shown last, with the note that links to it.
go_to "SQL" ctrl+Return
go_to "Kitchen" ctrl+Return
go_to "Ratatouille" ctrl+Return
sleep 3
mkdir -p "$(dirname "$shot")"
import -window "$window" "$shot"
step ctrl+q
wait $app
cat "$work/out"
echo "Screenshot of the tree, tabs and backlinks: $shot"
