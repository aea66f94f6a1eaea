#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# guide_screenshots.sh [PROGRAM] [FOLDER]
# Makes the user guide's pictures of tables, code blocks, tags,
# attachments and the daily note: a student's notebook is made with
# Tessary's own import (scripts/guide_notebook.py), then PROGRAM (default
# build/launcher/Tessary) runs on it under its own virtual X server and
# window manager and is driven with the keyboard and the mouse as a user
# would.  Each picture is the window, written into FOLDER (default docs/)
# as tessary-table.png, tessary-code.png, tessary-tags.png,
# tessary-attachment.png, tessary-journal.png and tessary-back.png.  Every process it starts
# is stopped at the end; settings, the notebook and the search index stay
# in a temporary folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/launcher/Tessary}
folder=${2:-$root/docs}
case $program in /*) ;; *) program=$PWD/$program ;; esac

work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
export XDG_STATE_HOME="$work/home/state" XDG_DATA_HOME="$work/home/data"
export XDG_RUNTIME_DIR="$work/runtime"
# The spell check's language, and the date's format.
export LANG=en_US.UTF-8
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
xvfb="" openbox="" app=""
stop() {
  for pid in $app $openbox $xvfb; do kill "$pid" 2>/dev/null || true; done
  for pid in $app $openbox $xvfb; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

database=$work/notes.db
QT_QPA_PLATFORM=offscreen /usr/bin/python3 "$root/scripts/guide_notebook.py" \
  "$database" "$work/files" >/dev/null

Xvfb -displayfd 3 -screen 0 1360x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
openbox=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
  sleep 0.1; done

# Started in the notebook's folder, so that the window names it briefly.
(cd "$work" && exec "$program" notes.db) >"$work/out" 2>"$work/err" &
app=$!
if ! window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessary - ' | head -n1); then
  echo "Tessary did not show its window:" >&2
  cat "$work/err" >&2
  exit 1
fi
# The tags are read a moment after the window is up.
sleep 3

step() {
  xdotool windowfocus --sync "$window"
  xdotool key --delay 80 "$@"
}
write() { xdotool type --delay 20 -- "$1"; }
go_to() { step ctrl+p; write "$1"; xdotool key Return; sleep 0.5; }
# A click at (x, y) of the window.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.5; }
# The window with its frame, as the screen shows it now (menus included),
# in few colours so that the file stays small.
shot() {
  sleep 1
  # Saved, as the window shows after a second without typing.
  for _ in $(seq 50); do
    case $(xdotool getwindowname "$window") in *"*") sleep 0.1 ;; *) break ;; esac
  done
  frame=$(LC_ALL=C xwininfo -id "$window" -tree | awk '/Parent window id/ {print $4}')
  geometry=$(LC_ALL=C xwininfo -id "$frame" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "$geometry" +repage -strip +dither -colors 256 \
    -define png:compression-level=9 "$folder/$1"
  echo "$folder/$1: $(wc -c <"$folder/$1") bytes"
}
mkdir -p "$folder"

# A table being written: a row added with Tab in its last cell.
go_to "thin lenses"
step ctrl+f
write "upright, larger"
step Escape End Tab
write "Diverging"; step Tab; write "-10 cm"; step Tab; write "30 cm"; step Tab
write "virtual, upright, smaller"
shot tessary-table.png

# A code block in Python, coloured by its language.
go_to "reading a csv"
step ctrl+End Up Up Up Up Up
shot tessary-code.png

# The notes tagged #optics, chosen in the Tags list.
click 45 555
shot tessary-tags.png
step Escape Escape

# A file attached to the lab's note, then the Insert menu.
go_to "lab 3"
step ctrl+End Up End space
step alt+i f
sleep 1
write "$work/files/refraction.csv"
xdotool key Return
sleep 1
step alt+i Down
shot tessary-attachment.png
step Escape Escape

# Today's note, made in the Journal from the template Daily.
step ctrl+d
sleep 1
step ctrl+Home End Return
write "Optics: interference and the double slit."
step ctrl+End Up End Return
write "Hand in the lab report"
shot tessary-journal.png

# Back to the note shown before it, then the Go menu, Forward now there.
step alt+Left
sleep 0.5
step alt+g
shot tessary-back.png
step Escape

step ctrl+q
wait "$app" || true
app=""
if ! grep -q "Quit OK" "$work/out"; then
  echo "Tessary did not quit as it should:" >&2
  cat "$work/err" >&2
  exit 1
fi
