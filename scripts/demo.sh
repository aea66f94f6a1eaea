#!/bin/sh
# Installs what is missing, builds, and starts Tessary on the sample
# database.  Without a display it runs under a virtual X server, saves a
# screenshot of the running window, prints where, and ends.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
BUILD_DIR=$build "$root/scripts/build.sh"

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
