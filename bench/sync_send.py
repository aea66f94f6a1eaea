#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A save sent: the time from a note's save in the window's session to its
record whole in the sync folder, beside a floor.

The path measured is the window's own: the session's connection saves
the note, the sync part (SyncKeeper, as the window makes it) notices the
change at its next look, waits a moment for more changes, and its thread
runs the sync, which writes the record.  The event loop of an offscreen
application runs meanwhile.  The floor is what writing a file of the
record's size into the folder costs anyway: written, flushed to the disk
and renamed into place.

A database of --notes notes (about 2 KB each); --runs saves of one note,
each waited for.  Medians and the slowest, in milliseconds.

    /usr/bin/python3 bench/sync_send.py [--notes 1000] [--runs 20]
"""

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))

from PyQt5 import QtWidgets  # noqa: E402

from tessary_app.session.session import NotesSession  # noqa: E402
from tessary_app.store.notes import NoteStore, create_database  # noqa: E402
from tessary_app.sync.sync_keeper import SyncKeeper  # noqa: E402

TIMEOUT_SECONDS = 60


class QuietTeller:
    parent = None

    def report(self, text):
        pass

    def warn(self, topic, text, actions=()):
        print(f"warning: {text}", file=sys.stderr)

    def settled(self, topic):
        pass


def records(folder):
    return {path for path in folder.rglob("*.rec")}


def wait_for(app, condition):
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit("sync_send: the record did not arrive; is the sync working?")
        app.processEvents()
        time.sleep(0.001)


def floor(folder, size, runs):
    times = []
    data = os.urandom(size)
    for run in range(runs):
        start = time.perf_counter()
        temporary = folder / f".floor-{run}.tmp"
        with open(temporary, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.rename(temporary, folder / f"floor-{run}.bin")
        times.append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--notes", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=20)
    options = parser.parse_args()
    app = QtWidgets.QApplication(sys.argv[:1])
    with tempfile.TemporaryDirectory(prefix="tessary-sync-bench-") as top:
        top = pathlib.Path(top)
        os.environ["XDG_DATA_HOME"] = str(top / "data")
        database, folder = top / "notes.db", top / "shared"
        folder.mkdir()
        create_database(str(database))
        store, _, _ = NoteStore.open(str(database))
        body = "<p>" + "A line of the note's text. " * 80 + "</p>"
        for number in range(options.notes):
            store.create_note(f"Note {number}", body)
        store.close()
        session, rows, _ = NotesSession.open(str(database))
        keeper = SyncKeeper(lambda: session, QuietTeller(), QtWidgets.QAction(None))
        keeper.look()
        keeper.choose(str(folder), None, False)
        wait_for(app, lambda: keeper.status.label.text().startswith(("Synced", "Sync stopped")))
        if keeper.status.label.text().startswith("Sync stopped"):
            raise SystemExit(f"sync_send: {keeper.status.label.text()}")
        key = rows[0].key
        sent, sizes = [], []
        for run in range(options.runs):
            before = records(folder)
            current = session.store.read_body(key)
            start = time.perf_counter()
            session.store.save_body(key, current.token, f"<p>Run {run}</p>" + body, "Note 0")
            wait_for(app, lambda: records(folder) - before)
            sent.append(time.perf_counter() - start)
            sizes.extend(path.stat().st_size for path in records(folder) - before)
        keeper.stop()
        session.close()
        floor_times = floor(top, int(statistics.median(sizes)), options.runs)

    def line(name, times):
        print(f"{name:<34} median {statistics.median(times) * 1000:8.1f} ms"
              f"   slowest {max(times) * 1000:8.1f} ms")

    print(f"{options.notes} notes, {options.runs} saves, records of about"
          f" {int(statistics.median(sizes))} bytes")
    line("save to record in the folder", sent)
    line("floor: write, flush, rename", floor_times)


if __name__ == "__main__":
    main()
