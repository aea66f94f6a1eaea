#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How long the notes window is held up by a database that another program
keeps locked: opening a note (which then waits for the database) and a
save that cannot get in (which then waits in the recovery file), each from
the call until it returns, while another connection holds an exclusive
lock.  Goal: well under half a second, so that the window never freezes.
Before anything is timed, the run checks that the note opened says it is
waiting and that the save says it was not saved.

    /usr/bin/python3 bench/busy_database.py [--runs N]

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import contextlib
import os
import sqlite3
import statistics
import sys
import time

from keystroke_cost import SOURCE
from notes_window import open_window, private_home

GOAL = 0.5


@contextlib.contextmanager
def locked(path):
    holder = sqlite3.connect(path, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    try:
        yield
    finally:
        holder.execute("ROLLBACK")
        holder.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=20, help="timed calls of each kind")
    options = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    work = private_home("tessary-busy-bench-")
    database = work / "notes.db"
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.executescript((SOURCE / "component" / "sample_notes.sql").read_text(encoding="utf-8"))
    sys.path.insert(0, str(SOURCE / "component"))
    from PyQt5 import QtWidgets

    app = QtWidgets.QApplication(["busy-bench"])
    window = open_window(app, database)
    keys = sorted(window.notes.nodes, key=lambda key: key.rowid)
    editor = window.ui.editor

    opening, saving = [], []
    for run in range(options.runs):
        key = keys[1 + run % (len(keys) - 1)]
        with locked(database):
            started = time.perf_counter()
            window.ui.tabMainL.select(key, announce=True)
            opening.append(time.perf_counter() - started)
            if not editor.toPlainText().startswith("Waiting for the database"):
                sys.exit(f"the note opened under the lock shows {editor.toPlainText()[:60]!r}")
        app.processEvents()
        # The note is read once the lock is gone; then a change to save.
        while editor.isReadOnly():
            app.processEvents()
        editor.insertPlainText(" x")
        with locked(database):
            started = time.perf_counter()
            window.save_now()
            saving.append(time.perf_counter() - started)
            state = window.ui.saveStateLabel.text()
            if not state.startswith("Not saved"):
                sys.exit(f"the save under the lock says {state!r}")
        window.save_now()
    window.close()

    for what, times in (("open a note", opening), ("save", saving)):
        slowest = max(times)
        print(f"{what:12} median {statistics.median(times) * 1000:7.1f} ms, slowest"
              f" {slowest * 1000:7.1f} ms ({len(times)} calls; goal under {GOAL * 1000:.0f} ms:"
              f" {'met' if slowest < GOAL else 'MISSED'})")


if __name__ == "__main__":
    main()
