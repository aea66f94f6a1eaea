#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The pass that reads every note's tags into the table TessaryTag, on
10,000 notes of about 4 KB (every tenth with two tags).

The pass runs from the event loop a chunk at a time: this measures the
whole pass when the table is made (every tagged note written), the pass
again with nothing changed (what every change by another program costs),
and the longest chunk (how long the window can wait on one).

    /usr/bin/python3 bench/tag_pass.py [--notes N] [--runs R]
"""

import argparse
import contextlib
import pathlib
import sqlite3
import statistics
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))
sys.path.insert(0, str(SOURCE / "bench"))

from notes_corpus import make_database  # noqa: E402  (after the path)
from tessary_app.store import NoteStore  # noqa: E402
from tessary_app.store.tags import forget_missing, put_tags, tag_counts, tags_of_chunk  # noqa: E402


def one_pass(store):
    """(seconds in all, the longest chunk's seconds)."""
    longest, after = 0.0, None
    started = time.perf_counter()
    while True:
        chunk = time.perf_counter()
        found, after = tags_of_chunk(store, after)
        put_tags(store, found)
        if after is None:
            forget_missing(store)
        longest = max(longest, time.perf_counter() - chunk)
        if after is None:
            return time.perf_counter() - started, longest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notes", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "notes.db"
        make_database(path, options.notes)
        with contextlib.closing(sqlite3.connect(path)) as db:
            db.execute("UPDATE DocObj SET docData = replace(docData, '</body>',"
                       " '<p>#physics #note-' || (rowid % 7) || '</p></body>')"
                       " WHERE rowid % 10 = 0")
            db.commit()
        store, _rows, _after = NoteStore.open(str(path), page=1)
        try:
            first = one_pass(store)
            again = [one_pass(store) for _ in range(options.runs)]
            tags = tag_counts(store)
        finally:
            store.close()
    print(f"{options.notes:,} notes, {len(tags)} tags")
    print(f"first pass (the table made): {first[0]:.2f} s, longest chunk {first[1] * 1000:.1f} ms")
    print(f"pass with nothing changed:   {statistics.median(a for a, _ in again):.2f} s (median"
          f" of {options.runs}), longest chunk {max(b for _, b in again) * 1000:.1f} ms")


if __name__ == "__main__":
    main()
