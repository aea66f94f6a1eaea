#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A later start of the notes window on 1,000 and on 100,000 notes (the
notes of bench/notes_corpus.py, all at the top level): when the window is
shown, when its main thread is idle (its processor time grows by less than
20 ms in half a second), the main thread's processor time until then, the
longest time its event loop was kept waiting, and the memory the process
holds then; then how long opening the last note of the list takes (as
Ctrl+P does: the list is read down to it), and the memory the process
holds with every note listed.  The 1,000-note start is the floor of the
100,000-note one.

Each start is a process of its own; the database is opened once before
(its search index made), as on any later start.  Before the figures
count, the list scrolled to its end must hold every note, titled as the
database has it, and the status line must say how many there are.

    /usr/bin/python3 bench/start_large.py [--runs 3] [--sizes 1000,100000]
        [--component OTHER_COMPONENT_DIR] [--hold SECONDS]

--hold keeps the window going for at least that long before it may be
found idle, so that the work that starts later (the pass over the notes'
tags, 1.5 s after the opening) is within the figures too.
"""

import argparse
import contextlib
import json
import os
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from notes_corpus import make_database  # noqa: E402  (after the path)

SOURCE = pathlib.Path(__file__).resolve().parents[1]


def resident_mb():
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def child(database, home, component, hold):
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    for variable, folder in (("HOME", ""), ("XDG_CONFIG_HOME", "config"),
                             ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        os.makedirs(os.path.join(home, folder), mode=0o700, exist_ok=True)
        os.environ[variable] = os.path.join(home, folder)
    sys.path.insert(0, str(SOURCE / "bench"))
    sys.path.insert(0, component)
    from notes_window import event_loop_waits, open_window
    from PyQt5 import QtCore, QtWidgets
    app = QtWidgets.QApplication(["start-bench"])
    begin, cpu_begin = time.perf_counter(), time.thread_time()
    window = open_window(app, database)
    shown = time.perf_counter() - begin
    waits, ticker = event_loop_waits()
    state = {"cpu": time.thread_time(), "busy": time.perf_counter()}

    def check():
        cpu = time.thread_time()
        if cpu - state["cpu"] < 0.02 and time.perf_counter() - begin >= hold:
            app.quit()
        else:
            state["busy"] = time.perf_counter()
        state["cpu"] = cpu

    idle = QtCore.QTimer(interval=500, timeout=check)
    idle.start()
    app.exec_()
    figures = {"shown": shown, "idle": state["busy"] - begin,
               "cpu": state["cpu"] - cpu_begin, "longest_wait": max(waits),
               "rss_mb": resident_mb(), "status": window.ui.statusLabel.text()}
    with contextlib.closing(sqlite3.connect(database)) as db:
        rowid, doc_key, title = db.execute(
            "SELECT rowid, CAST(quote(docID) AS BLOB), docDisplayName FROM DocObj"
            " ORDER BY rowid DESC LIMIT 1").fetchone()
    begin = time.perf_counter()
    window.go_to(window.session.store.keys.key(rowid, doc_key))
    app.processEvents()
    figures["to_last"] = time.perf_counter() - begin
    if window.current_title() != title:
        sys.exit(f"the last note opened is {window.current_title()!r}, not {title!r}")
    model, view = window.notes, window.ui.tabMainL
    scrollbar = view.verticalScrollBar()
    while model.canFetchMore():
        scrollbar.setValue(scrollbar.maximum())  # the view asks for the next page
        app.processEvents()
    figures["listed_rss_mb"] = resident_mb()
    figures["titles"] = [model.index(row, 0).data() for row in range(model.rowCount())]
    print(json.dumps(figures))
    window.close()


def run_child(database, home, component, hold=0.0):
    result = subprocess.run([sys.executable, __file__, "--child", str(database), str(home),
                             component, str(hold)],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"the window on {database} failed: {result.stderr[-600:]}")
    return json.loads(result.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="1000,100000")
    parser.add_argument("--component", default=str(SOURCE / "component"),
                        help="the component to start (another release's, to compare)")
    parser.add_argument("--hold", type=float, default=0.0,
                        help="seconds before the window may be found idle")
    parser.add_argument("--child", nargs=4, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        database, home, component, hold = options.child
        child(database, home, component, float(hold))
        return
    work = pathlib.Path(tempfile.mkdtemp(prefix="tessary-start-bench-"))
    try:
        sizes = [int(size) for size in options.sizes.split(",")]
        places = {}
        for size in sizes:
            database = make_database(work / f"notes-{size}.db", size)
            home = work / f"home-{size}"
            first = run_child(database, home, options.component)  # the index made, the settings written
            with contextlib.closing(sqlite3.connect(database)) as db:
                titles = sorted(title for title, in db.execute("SELECT docDisplayName FROM DocObj"))
            if sorted(first["titles"]) != titles:
                sys.exit(f"the list of {size} notes is not the database's")
            if not first["status"].startswith(f"{size} notes in "):
                sys.exit(f"the status line of {size} notes says {first['status']!r}")
            places[size] = (database, home)
        results = {size: [] for size in sizes}
        for _ in range(options.runs):
            for size, (database, home) in places.items():
                results[size].append(run_child(database, home, options.component,
                                               options.hold))
        print(f"later start, median of {options.runs} runs")
        print(f"{'notes':>8} {'shown':>8} {'idle':>8} {'main CPU':>9} {'longest wait':>13}"
              f" {'memory':>8} {'to the last note':>17} {'all listed':>11}")
        for size in sizes:
            def median(name, runs=results[size]):
                return statistics.median(run[name] for run in runs)
            print(f"{size:>8} {median('shown'):>7.2f}s {median('idle'):>7.2f}s"
                  f" {median('cpu'):>8.2f}s {1000 * median('longest_wait'):>10.0f} ms"
                  f" {median('rss_mb'):>5.0f} MB {1000 * median('to_last'):>14.0f} ms"
                  f" {median('listed_rss_mb'):>8.0f} MB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
