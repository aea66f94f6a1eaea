#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The processor time that typing costs in the notes window, by the length
of the note: keys typed at a steady pace (as a person types, so that every
timer a keystroke starts has its turn: counts, autosaves, the recovery
copy), then a pause until the window is idle; the processor time of the
whole, less that of the same time idle, by key.  Qt's editor alone, typed
into at the same pace, is the floor.

Each run is a process of its own, on a database of one note (2 KB, 100 KB
or 2 MB, as bench/keystroke_cost.py makes them), typing in its middle.
Before anything counts, the run checks that every key reached the note
and that the database holds what the editor shows.

    /usr/bin/python3 bench/typing_cpu.py [--keys 100] [--pace-ms 60]
"""

import argparse
import contextlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time

from keystroke_cost import SOURCE, long_note_database, note_of
from notes_window import open_window

SIZES = {"2 KB": 2_000, "100 KB": 100_000, "2 MB": 2_000_000}
BARE = "qt-editor-alone"
SETTLE_S = 4.0  # after the last key: the counts, the save and the copy come in this


def child(component, size, keys, pace_ms):
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    work, database = long_note_database("tessary-typing-bench-", size)
    try:
        typed(component, size, keys, pace_ms, database)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def typed(component, size, keys, pace_ms, database):
    from PyQt5 import QtCore, QtTest, QtWidgets

    app = QtWidgets.QApplication(["typing-bench"])
    app.setStyle("Fusion")
    window = None
    if component == BARE:
        editor = QtWidgets.QTextEdit()
        editor.resize(990, 560)
        editor.setHtml(note_of(size))
        editor.show()
    else:
        sys.path.insert(0, component)
        window = open_window(app, database)
        editor = window.ui.editor

    def wait(seconds):
        loop = QtCore.QEventLoop()
        QtCore.QTimer.singleShot(round(seconds * 1000), loop.quit)
        loop.exec_()

    wait(SETTLE_S)  # opened and idle: the note highlighted, counted, laid out
    editor.setFocus()
    cursor = editor.textCursor()
    cursor.setPosition(editor.document().characterCount() // 2)
    editor.setTextCursor(cursor)
    before = len(editor.toPlainText())

    begin = time.process_time()
    wait(SETTLE_S)
    idle = time.process_time() - begin

    begin = time.process_time()
    started = time.perf_counter()
    for number in range(keys):
        QtTest.QTest.keyClick(editor, QtCore.Qt.Key_A if number % 6 else QtCore.Qt.Key_Space)
        wait(pace_ms / 1000)
    typing_s = time.perf_counter() - started
    wait(SETTLE_S)
    spent = time.process_time() - begin
    if len(editor.toPlainText()) != before + keys:
        sys.exit("the keys did not all reach the note")
    if window is not None:
        with contextlib.closing(sqlite3.connect(database)) as db:
            stored = db.execute("SELECT docData FROM DocObj").fetchone()[0]
        if stored != editor.toHtml():
            sys.exit("the database does not hold what the editor shows")
        window.close()
    # Idle for as long as the typing and the pause took, at the rate measured.
    floor = idle * (typing_s + SETTLE_S) / SETTLE_S
    print(json.dumps({"per_key": (spent - floor) / keys}))


def run_child(component, size, keys, pace_ms):
    result = subprocess.run([sys.executable, __file__, "--child", component, str(size),
                             str(keys), str(pace_ms)],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{component} on {size} bytes: {result.stderr.strip()[-400:]}")
    return json.loads(result.stdout.strip().splitlines()[-1])["per_key"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--keys", type=int, default=100)
    parser.add_argument("--pace-ms", type=int, default=60)
    parser.add_argument("--compare", metavar="COMPONENT_DIR",
                        help="another component, timed side by side")
    parser.add_argument("--child", nargs=4, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        component, size, keys, pace = options.child
        child(component, int(size), int(keys), int(pace))
        return
    components = {"this": str(SOURCE / "component")}
    if options.compare:
        components["other"] = os.path.abspath(options.compare)
    components["Qt alone"] = BARE
    print(f"processor time by key, {options.keys} keys {options.pace_ms} ms apart"
          " (milliseconds)")
    print(f"{'note':>8}" + "".join(f"{name:>12}" for name in components))
    for label, size in SIZES.items():
        cells = [run_child(component, size, options.keys, options.pace_ms)
                 for component in components.values()]
        print(f"{label:>8}" + "".join(f"{1000 * cell:>12.2f}" for cell in cells))


if __name__ == "__main__":
    main()
