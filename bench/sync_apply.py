#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The sync engine on a large notebook, beside a floor in the same run.

1. First join: a notebook of 10,000 notes of about 4 KB (bench/notes_corpus.py)
   is synced into an empty folder by its device, then a second device with
   an empty database syncs from that folder.  Both are checked (every note
   arrived, with its text) before the times are given, beside the floor:
   copying the same texts into the folder as plain files, one per note,
   fsynced as the records are.
2. The folder's size after 10,000 edits (100 runs of 100 edits over 1,000
   notes, each run synced), before and after compaction, beside the floor:
   a plain copy of the notes' final texts (and the same compressed).

    /usr/bin/python3 bench/sync_apply.py [--notes 10000] [--edits 10000]
"""

import argparse
import contextlib
import importlib.util
import os
import pathlib
import random
import sqlite3
import sys
import tempfile
import time
import zlib

SOURCE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(SOURCE.parent / "component"))
_spec = importlib.util.spec_from_file_location("notes_corpus", SOURCE / "notes_corpus.py")
notes_corpus = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(notes_corpus)

from tessary_app.store import create_database  # noqa: E402
from tessary_app.sync import engine  # noqa: E402
from tessary_app.sync.folder import LocalFolder  # noqa: E402


def rows(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return sorted(db.execute("SELECT docDisplayName, docData FROM DocObj").fetchall())


def folder_size(path):
    return sum(entry.stat().st_size for entry in pathlib.Path(path).rglob("*") if entry.is_file())


def copy_floor(texts, folder):
    """The same texts written as plain files, each made whole and fsynced."""
    began = time.perf_counter()
    os.makedirs(folder)
    for number, (title, body) in enumerate(texts):
        path = os.path.join(folder, f"{number}.html")
        with open(path, "wb") as file:
            file.write(title.encode() + b"\n" + body.encode())
            file.flush()
            os.fsync(file.fileno())
    return time.perf_counter() - began


def notebook_and_empty(work, name, count):
    """A notebook of `count` notes, an empty database and an empty folder."""
    source = work / f"{name}-a.db"
    notes_corpus.make_database(source, count)
    target = work / f"{name}-b.db"
    create_database(str(target))
    folder = LocalFolder(str(work / f"{name}-shared"))
    os.makedirs(folder.path)
    return source, target, folder


def first_join(work, count):
    source, target, folder = notebook_and_empty(work, "join", count)
    began = time.perf_counter()
    sent = engine.sync_once(str(source), folder, device_home=str(work / "home-a"))
    sending = time.perf_counter() - began
    began = time.perf_counter()
    received = engine.sync_once(str(target), folder, device_home=str(work / "home-b"))
    receiving = time.perf_counter() - began
    expected = rows(source)
    if sent.sent != count or received.received != count or rows(target) != expected:
        sys.exit(f"first join wrong: sent {sent.sent}, received {received.received},"
                 f" {len(rows(target))} notes of {count} arrived")
    began = time.perf_counter()
    quiet = engine.sync_once(str(source), folder, device_home=str(work / "home-a"))
    idle = time.perf_counter() - began
    if (quiet.sent, quiet.received) != (0, 0):
        sys.exit(f"a run with nothing to do sent {quiet.sent} and received {quiet.received}")
    floor = copy_floor(expected, work / "floor")
    print(f"first join of {count} notes: sending {sending:.2f} s, receiving {receiving:.2f} s,"
          f" together {sending + receiving:.2f} s (goal under 10 s);"
          f" floor (plain copy of the texts, fsynced) {floor:.2f} s; then a run with nothing"
          f" to do {idle:.2f} s")


def edits(work, notes, edit_count):
    source, target, folder = notebook_and_empty(work, "edits", notes)
    homes = str(work / "edits-home-a"), str(work / "edits-home-b")
    rng = random.Random(7)
    per_run = 100
    with contextlib.closing(sqlite3.connect(source)) as db:
        ids = [row[0] for row in db.execute("SELECT docID FROM DocObj")]
    engine.sync_once(str(source), folder, device_home=homes[0])
    engine.sync_once(str(target), folder, device_home=homes[1])
    joined_size = os.path.getsize(source)
    done = 0
    while done < edit_count:
        with contextlib.closing(sqlite3.connect(source)) as db:
            for _ in range(per_run):
                doc_id = rng.choice(ids)
                db.execute("UPDATE DocObj SET docData = replace(docData, '</body>',"
                           " ? || '</body>') WHERE docID = ?", (f"<p>edit {done}</p>", doc_id))
                done += 1
            db.commit()
        engine.sync_once(str(source), folder, device_home=homes[0])
        engine.sync_once(str(target), folder, device_home=homes[1])
    if rows(target) != rows(source):
        sys.exit("after the edits the two databases differ")
    before = folder_size(folder.path)
    engine.compact(str(source), folder, device_home=homes[0])
    engine.compact(str(target), folder, device_home=homes[1])
    after = folder_size(folder.path)
    third = work / "edits-c.db"
    create_database(str(third))
    engine.sync_once(str(third), folder, device_home=str(work / "edits-home-c"))
    if rows(third) != rows(source):
        sys.exit("a device joining after compaction does not get every note")
    final = rows(source)
    plain = sum(len((t + b).encode()) for t, b in final)
    packed = len(zlib.compress("".join(t + b for t, b in final).encode(), 6))
    print(f"folder after {edit_count} edits of {notes} notes: {before / 1e6:.2f} MB before"
          f" compaction, {after / 1e6:.2f} MB after; floor: a plain copy of the final texts"
          f" {plain / 1e6:.2f} MB, compressed together {packed / 1e6:.2f} MB")
    print(f"the editing database: {joined_size / 1e6:.2f} MB after joining,"
          f" {os.path.getsize(source) / 1e6:.2f} MB after the edits (the sync's revisions"
          " and the notes' history)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--notes", type=int, default=10_000)
    parser.add_argument("--edits", type=int, default=10_000)
    parser.add_argument("--edited-notes", type=int, default=1_000)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tessary-sync-bench-") as work:
        work = pathlib.Path(work)
        first_join(work, options.notes)
        edits(work, options.edited_notes, options.edits)


if __name__ == "__main__":
    main()
