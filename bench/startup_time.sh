#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# startup_time.sh [BUILD_DIR [COMPONENT_DIR...]]
# Time from starting Tessary to its main window being shown, with the real
# component on the sample database: the window closes itself as soon as it
# has been shown, so each run is start-up, one event loop turn and shutdown.
# Also the time from the start to the first paint of the list of notes.
#
# COMPONENT_DIR: folders that hold a TessaryM.py (and its tessary_app
# package, if it has one), timed side by side in one run; by default the
# component of this source tree.  Each is compiled first, as installing the
# package does.  COMPONENT_DIR@FILE opens the database FILE with that
# component; DATABASE=FILE sets the database of the others (the sample by
# default).  RUNS=n sets the number of runs (default 20).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- "$root/component"
work=$(mktemp -d)
trap 'kill ${xvfb:-0} 2>/dev/null || true; rm -rf "$work"' EXIT

# Settings and recovery files of the runs stay in the temporary folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/state"

n=0
for item in "$@"; do
  n=$((n + 1))
  dir=$work/c$n
  mkdir "$dir"
  component=${item%%@*}
  database=${DATABASE:-$build/sample/notes.db}
  [ "$component" != "$item" ] && database=${item#*@}
  cp "$database" "$dir/notes.db"
  cp "$build/launcher/Tessary" "$dir/"
  cp "$component/TessaryM.py" "$dir/TessaryM_real.py"
  [ -d "$component/tessary_app" ] && cp -r "$component/tessary_app" "$dir/"
  echo "$component on $(basename "$database")" >"$dir/source"
  # Compiled once, as the package's installation does: the programs never
  # write compiled modules themselves.
  /usr/bin/python3 -m compileall -q --invalidation-mode checked-hash "$dir" >/dev/null
  cat >"$dir/TessaryM.py" <<'PY'
import os, time
from PyQt5 import QtCore
import TessaryM_real

class TessaryM(TessaryM_real.TessaryM):
    """Closes itself once the event loop runs (not during the launcher's
    own event pumps, where a close would leave the loop without a window),
    and notes the moment the list of notes is first painted."""

    def showEvent(self, event):
        super().showEvent(event)
        self._closer = QtCore.QTimer(self, interval=1, timeout=self._close_in_loop)
        self._closer.start()
        self.ui.tabMainL.viewport().installEventFilter(self)

    def eventFilter(self, watched, event):
        if event.type() == QtCore.QEvent.Paint and watched is self.ui.tabMainL.viewport():
            watched.removeEventFilter(self)
            with open(os.environ["TESSARY_FIRST_PAINT"], "w") as out:
                out.write(repr(time.monotonic()))
        return super().eventFilter(watched, event)

    def _close_in_loop(self):
        if QtCore.QThread.currentThread().loopLevel() > 0:
            self._closer.stop()
            self.close()
PY
done

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work"

# The components take turns, run after run, so that a change in the
# machine's load falls on all of them alike.
/usr/bin/python3 - "$work" "$n" "${RUNS:-20}" <<'PY'
import os, statistics, subprocess, sys, time

work, count, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
commands = [[f"{work}/c{i}/Tessary", f"{work}/c{i}/notes.db"] for i in range(1, count + 1)]
names = [open(f"{work}/c{i}/source").read().strip() for i in range(1, count + 1)]
times = [[] for _ in commands]
paints = [[] for _ in commands]
marker = f"{work}/first-paint"
for run in range(3 + runs):  # the first three warm the caches up
    for command, measured, painted in zip(commands, times, paints):
        start = time.monotonic()
        out = subprocess.run(command, capture_output=True, text=True, timeout=60,
                             env={**os.environ, "TESSARY_FIRST_PAINT": marker})
        elapsed = time.monotonic() - start
        if out.stdout != "Quit OK\n":
            sys.exit(f"unexpected output of {command}: {out.stdout!r} {out.stderr!r}")
        if run >= 3:
            measured.append(elapsed)
            painted.append(float(open(marker).read()) - start)
first, first_paint = statistics.median(times[0]), statistics.median(paints[0])
for number, (name, measured, painted) in enumerate(zip(names, times, paints)):
    median, paint = statistics.median(measured), statistics.median(painted)
    ratio = "" if number == 0 else f" ({median / first:.2f}x the first)"
    paint_ratio = "" if number == 0 else f" ({paint / first_paint:.2f}x)"
    print(f"{name}, medians of {len(measured)} runs: start-up to window shown and closed"
          f" {1000 * median:.0f} ms{ratio}; to the list's first paint"
          f" {1000 * paint:.0f} ms{paint_ratio}")
PY
