#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# screenshot.sh PROGRAM DATABASE OUTPUT.png [THEME]
# Starts Tessary under its own virtual X server, writes a new note in it as
# a user would (Ctrl+N, a title, a heading, a nested list with a misspelt
# word, a checklist, a pasted picture), saves a picture of the screen,
# closes the window (which saves the note) and reports.  THEME is a theme
# of the settings window: system (default), light, dark or dark-page.
# Settings and recovery files stay in a folder of the run's own.
set -eu
program=$1 database=$2 shot=$3 theme=${4:-system}

export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_CONFIG_HOME="$XDG_RUNTIME_DIR/config" XDG_STATE_HOME="$XDG_RUNTIME_DIR/state"
# The spell check's language.
export LANG=en_US.UTF-8
mkdir -p "$XDG_CONFIG_HOME/Tessary"
printf '[preferences]\ntheme=%s\n' "$theme" >"$XDG_CONFIG_HOME/Tessary/Tessary.ini"
fdfile=$XDG_RUNTIME_DIR/display
Xvfb -displayfd 3 -screen 0 1360x768x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
clip=""
trap 'kill $clip $xvfb 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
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
xdotool key Return ctrl+alt+2
xdotool type --delay 15 "Saturday"
xdotool key Return
xdotool type --delay 15 -- "- Farmers' market, then the "
xdotool key ctrl+b
xdotool type --delay 15 "new bakery"
xdotool key ctrl+b Return Tab
xdotool type --delay 15 "sourdough and tomatos"
xdotool key Return
xdotool type --delay 15 "fresh basil"
xdotool key Return shift+Tab
xdotool type --delay 15 "Water the plants"
xdotool key Return Return
xdotool type --delay 15 "[ ] Call the garden shop"
xdotool key Return
xdotool type --delay 15 "Book the train"
xdotool key ctrl+Return Return Return
# A picture on the clipboard, pasted as a screenshot would be.
picture=$XDG_RUNTIME_DIR/picture.png
# Drawn with the toolkit Tessary runs on, in whatever sans-serif font the
# machine has, so the picture needs no font of an image tool's own.
QT_QPA_PLATFORM=offscreen /usr/bin/python3 - "$picture" <<'PICTURE'
import sys
from PyQt5.QtCore import QPointF, Qt
from PyQt5.QtGui import QColor, QFont, QGuiApplication, QImage, QLinearGradient, QPainter
app = QGuiApplication(sys.argv[:1])
image = QImage(360, 150, QImage.Format_RGB32)
painter = QPainter(image)
gradient = QLinearGradient(QPointF(0, 0), QPointF(0, 150))
gradient.setColorAt(0, QColor("#9bd17a"))
gradient.setColorAt(1, QColor("#2f7d4f"))
painter.fillRect(image.rect(), gradient)
font = QFont("sans-serif")
font.setPixelSize(30)
painter.setFont(font)
painter.setPen(Qt.white)
painter.drawText(24, 86, "Farmers' market map")
painter.end()
if not image.save(sys.argv[1]):
    sys.exit(f"could not save the picture {sys.argv[1]}")
PICTURE
xclip -quiet -selection clipboard -t image/png -i "$picture" >/dev/null 2>&1 &
clip=$!
sleep 0.5
xdotool key ctrl+v
sleep 2
mkdir -p "$(dirname "$shot")"
import -window root "$shot"
xdotool windowfocus --sync "$window" key ctrl+q
wait $app
cat "$XDG_RUNTIME_DIR/out"
echo "Screenshot of the running window: $shot"
