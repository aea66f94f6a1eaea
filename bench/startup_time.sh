#!/bin/sh
# startup_time.sh [BUILD_DIR]
# Time from starting Tessary to its main window being shown, with the real
# component on the sample database: the window closes itself as soon as it
# has been shown, so each run is start-up, one event loop turn and shutdown.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'kill ${xvfb:-0} 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$build/launcher/Tessary" "$work/"
cp "$root/component/TessaryM.py" "$work/TessaryM_real.py"
cat >"$work/TessaryM.py" <<'PY'
from PyQt5 import QtCore
import TessaryM_real

class TessaryM(TessaryM_real.TessaryM):
    """Closes itself once the event loop runs (not during the launcher's
    own event pumps, where a close would leave the loop without a window)."""

    def showEvent(self, event):
        super().showEvent(event)
        self._closer = QtCore.QTimer(self, interval=1, timeout=self._close_in_loop)
        self._closer.start()

    def _close_in_loop(self):
        if QtCore.QThread.currentThread().loopLevel() > 0:
            self._closer.stop()
            self.close()
PY
cp "$build/sample/notes.db" "$work/notes.db"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work"

out=$("$work/Tessary" "$work/notes.db")
[ "$out" = "Quit OK" ] || { echo "unexpected output: $out" >&2; exit 1; }
hyperfine --warmup 3 --runs "${RUNS:-20}" --export-json "$work/times.json" \
  "$work/Tessary $work/notes.db"
/usr/bin/python3 -c 'import json, statistics, sys
times = json.load(open(sys.argv[1]))["results"][0]["times"]
print("median start-up to window shown and closed: %.0f ms" % (1000 * statistics.median(times)))' \
  "$work/times.json"
