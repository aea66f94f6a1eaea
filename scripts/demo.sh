#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Tessary on the sample
# database.  Without a display it runs under a virtual X server, saves a
# screenshot of the running window, prints where, and ends.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# Only what building and running need; a virtual display only without one.
if [ -n "${DISPLAY:-}" ]; then
  "$root/scripts/install-deps.sh" build
else
  "$root/scripts/install-deps.sh" build display
fi
BUILD_DIR=$build "$root/scripts/build.sh" -DTESSARY_BUILD_TESTS=OFF

program=$build/launcher/Tessary
sample=$build/sample/notes.db
demo_db=$build/demo/notes.db
# The demo works on a copy, so the built sample stays as it was made.
mkdir -p "$build/demo"
cp "$sample" "$demo_db"

if [ -n "${DISPLAY:-}" ]; then
  exec "$program" "$demo_db"
fi

shot=${SCREENSHOT:-$build/demo/tessary.png}
exec "$root/scripts/screenshot.sh" "$program" "$demo_db" "$shot"
