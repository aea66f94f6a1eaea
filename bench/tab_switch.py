#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What switching between tabs costs: 20 notes of 1 KB to 2 MB open in
tabs of the notes window, Ctrl+Tab pressed again and again, each time
from the key event until the editor has painted the next note.  Before
anything is timed, the run checks that each tab shows its own note and
that typing into one leaves the others alone.

    /usr/bin/python3 bench/tab_switch.py [--rounds R]

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import contextlib
import os
import sqlite3
import statistics
import sys
import time

from keystroke_cost import SOURCE, note_of
from notes_window import open_window, private_home

SIZES = (1_000, 10_000, 100_000, 500_000, 2_000_000)
TABS = 20


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=10, help="times round all the tabs")
    options = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    work = private_home("tessary-tab-bench-")
    database = work / "notes.db"
    sizes = [SIZES[number % len(SIZES)] for number in range(TABS)]
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)",
                       [(number + 1, f"Note {number + 1} ({size // 1000} KB)",
                         note_of(size).replace("Paragraph", f"Tab{number + 1} paragraph"))
                        for number, size in enumerate(sizes)])
        db.commit()
    sys.path.insert(0, str(SOURCE / "component"))
    from PyQt5 import QtCore, QtTest, QtWidgets

    app = QtWidgets.QApplication(["tab-bench"])
    app.setStyle("Fusion")
    window = open_window(app, database)
    editor = window.ui.editor
    keys = sorted(window.notes.nodes, key=lambda key: key.rowid)
    started = time.perf_counter()
    for key in keys[1:]:
        window.show_note(key, new_tab=True)
    app.processEvents()
    opened = time.perf_counter() - started
    if len(window.tabs) != TABS:
        sys.exit(f"{len(window.tabs)} tabs open, not {TABS}")

    # Each tab shows its own note, and typing stays in it.
    for number in range(TABS):
        window.tabs._switch(number)
        app.processEvents()
        if not editor.toPlainText().startswith(f"Tab{number + 1} "):
            sys.exit(f"tab {number + 1} shows {editor.toPlainText()[:20]!r}")
    QtTest.QTest.keyClicks(editor, "typed")
    window.tabs.step(1)
    app.processEvents()
    if "typed" in editor.toPlainText():
        sys.exit("the typing of one tab is in another")
    window.save_now()

    switches = []
    for _ in range(options.rounds):
        for _ in range(TABS):
            begin = time.perf_counter()
            QtTest.QTest.keyClick(editor, QtCore.Qt.Key_Tab, QtCore.Qt.ControlModifier)
            editor.viewport().repaint()
            app.processEvents()
            switches.append(time.perf_counter() - begin)
    window.close()
    app.processEvents()

    durations = sorted(switches)
    print(f"{TABS} tabs (notes of {', '.join(f'{size // 1000} KB' for size in SIZES)}),"
          f" {len(switches)} switches with Ctrl+Tab, from the key until painted:")
    print(f"  median {1000 * statistics.median(durations):.1f} ms,"
          f" 95th percentile {1000 * durations[int(len(durations) * 0.95)]:.1f} ms,"
          f" slowest {1000 * durations[-1]:.1f} ms")
    by_size = {}
    for number, duration in enumerate(switches):  # from the first tab on, round
        by_size.setdefault(sizes[(number + 1) % TABS], []).append(duration)
    print("  median to a note of " + ", ".join(
        f"{size // 1000} KB {1000 * statistics.median(values):.1f} ms"
        for size, values in sorted(by_size.items())))
    print(f"  opening the 19 further tabs (each note read and laid out): {opened:.2f} s")


if __name__ == "__main__":
    main()
