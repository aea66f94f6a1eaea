#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The search index in the cache, at 10,000 and 100,000 notes of about 4 KB.

For each size: makes the database (bench/notes_corpus.py), builds the index
from nothing with the index driver in its worker thread while a timer on
the main thread measures how long that thread ever waits, and reports the
index's size.  Checks the notes each query finds, on a sample of notes,
against Qt's own plain text of them; then types the queries key by key and
times each keystroke's search, side by side with the scan of today's
in-memory index (every note's text in memory, every word looked for in
each).  Last, backlinks at 10,000 notes with 5 links each, checked
against the links in the notes first.

    /usr/bin/python3 bench/search_index.py [--notes 10000 100000] [--runs 3] [--work DIR]

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
The databases are kept in --work (default: a temporary folder) for
another run.
"""

import argparse
import os
import pathlib
import random
import re
import shutil
import statistics
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))
sys.path.insert(0, str(SOURCE / "bench"))

from notes_corpus import make_database  # noqa: E402  (after the path)
from search_filter import QUERIES  # noqa: E402

SAMPLE = 2000
BACKLINK_NOTES = 10_000
LINKS = 5


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def ms(seconds):
    return f"{1000 * seconds:.2f} ms"


def database(work, count, links=0):
    path = work / f"notes-{count}{'-links' if links else ''}.db"
    if not path.exists():
        started = time.perf_counter()
        make_database(str(path) + ".part", count, links)
        os.replace(str(path) + ".part", path)
        print(f"made {path.name} in {time.perf_counter() - started:.1f} s")
    return path


def waits(app, until):
    """How long a 5 ms timer of the main thread waited between its ticks
    while the event loop ran until `until()`: (longest, 99th percentile)."""
    from PyQt5 import QtCore

    ticks = []
    ticker = QtCore.QTimer(interval=5, timeout=lambda: ticks.append(time.perf_counter()))
    ticker.start()
    while not until():
        app.processEvents(QtCore.QEventLoop.AllEvents, 50)
    ticker.stop()
    gaps = [later - earlier for earlier, later in zip(ticks, ticks[1:])]
    return max(gaps), percentile(gaps, 0.99)


def build(app, path, cache):
    """The index made from nothing in the worker thread: (driver, seconds,
    the main thread's waits, its waits for as long with nothing to do)."""
    from tessary_app.search.index_driver import IndexDriver

    shutil.rmtree(cache, ignore_errors=True)
    done = []
    started = time.perf_counter()
    driver = IndexDriver(str(path), str(cache), threaded=True)
    driver.ready.connect(lambda: done.append(time.perf_counter()))
    busy = waits(app, lambda: done)
    seconds = done[0] - started
    end = time.perf_counter() + min(seconds, 20)
    idle = waits(app, lambda: time.perf_counter() > end)
    return driver, seconds, busy, idle


def check(driver, path):
    """Every query finds, among a sample of notes, exactly those whose
    title or Qt plain text holds each of its terms."""
    import sqlite3

    from PyQt5 import QtGui
    from tessary_app.text.search_query import match_spans, parse
    from tessary_app.store import note_index

    with sqlite3.connect(path) as db:
        highest = db.execute("SELECT max(rowid) FROM DocObj").fetchone()[0]
        sample = sorted(random.Random(7).sample(range(1, highest + 1), min(SAMPLE, highest)))
        rows = [db.execute("SELECT rowid, docDisplayName, docData FROM DocObj WHERE rowid = ?",
                           (rowid,)).fetchone() for rowid in sample]
    document = QtGui.QTextDocument()
    texts = {}
    for rowid, title, body in rows:
        document.setHtml(body)
        texts[rowid] = (title, document.toPlainText())
    limit, note_index.RANK_LIMIT = note_index.RANK_LIMIT, 10 ** 9
    try:
        for query in QUERIES + ["kato ri", '"budget 2024"', "the rev", '"the review']:
            terms = parse(query)
            found = {note.rowid for note in driver.search(query, 10 ** 9).notes} & set(texts)
            expected = {rowid for rowid, columns in texts.items()
                        if all(any(match_spans(text, [term]) for text in columns)
                               for term in terms)}
            if found != expected:
                sys.exit(f"wrong result for {query!r}: {len(found)} of the sample found,"
                         f" {len(expected)} expected")
            print(f"  query {query!r}: {len(found)} of {len(texts)} sampled notes, as expected")
    finally:
        note_index.RANK_LIMIT = limit


def old_index(path):
    """Today's in-memory index, read whole, and the titles it matches."""
    from tessary_app.search.search_index import SearchIndex
    from tessary_app.store import NoteStore
    from tessary_app.text.plain_text import fold

    store, rows, _ = NoteStore.open(str(path))
    index = SearchIndex()
    index.start()
    while not index.read_chunk(store):
        pass
    titles = {row.key.rowid: fold(row.title) for row in rows}
    store.close()
    return index, titles


def timed(call):
    """(wall-clock seconds, seconds of this thread's CPU) of `call()`: on a
    shared machine the second says what a keystroke costs, the first what
    it took this time."""
    wall, cpu = time.perf_counter(), time.thread_time()
    call()
    return time.perf_counter() - wall, time.thread_time() - cpu


def keystrokes(driver, old, runs):
    """Each keystroke's search, new and old side by side: [(wall, cpu)] each."""
    from tessary_app.search.search_index import query_words

    index, titles = old
    new_times, old_times = [], []
    for _ in range(runs):
        for query in QUERIES:
            typed = [query[:n] for n in range(1, len(query) + 1)]
            for text in typed + typed[-2::-1]:
                new_times.append(timed(lambda: driver.search(text, 50)))
                old_times.append(timed(lambda: index.matches(query_words(text), titles)))
    return new_times, old_times


def backlinks(app, work, cache):
    path = database(work, BACKLINK_NOTES, LINKS)
    driver, seconds, _, _ = build(app, path, cache / "links")
    import sqlite3

    linking = {}
    with sqlite3.connect(path) as db:
        for rowid, body in db.execute("SELECT rowid, docData FROM DocObj"):
            for target in set(re.findall(r'href="tessary://note/(\d+)"', body)):
                linking.setdefault(int(target), set()).add(rowid)
    rng = random.Random(11)
    targets = [rng.randint(1, BACKLINK_NOTES) for _ in range(1000)]
    for target in targets[:200]:
        found = {note.rowid for note in driver.backlinks(str(target).encode())}
        if found != linking.get(target, set()) - {target}:
            sys.exit(f"wrong backlinks of note {target}")
    times = []
    for target in targets:
        started = time.perf_counter()
        driver.backlinks(str(target).encode())
        times.append(time.perf_counter() - started)
    driver.close()
    print(f"backlinks, {BACKLINK_NOTES} notes with {LINKS} links each (index made in"
          f" {seconds:.1f} s; 200 notes' backlinks checked): median {ms(statistics.median(times))},"
          f" 95th percentile {ms(percentile(times, 0.95))}, slowest {ms(max(times))}"
          f" ({len(times)} notes)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--notes", type=int, nargs="+", default=[10_000, 100_000])
    parser.add_argument("--runs", type=int, default=3, help="times each query is typed")
    parser.add_argument("--work", help="folder for the databases (kept)")
    options = parser.parse_args()

    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    work = pathlib.Path(options.work or tempfile.mkdtemp(prefix="tessary-index-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    cache = work / "cache"
    from PyQt5 import QtWidgets

    app = QtWidgets.QApplication(["index-bench"])
    try:
        for count in options.notes:
            path = database(work, count)
            size = path.stat().st_size
            print(f"{count} notes, {size / 1e6:.0f} MB database:")
            driver, seconds, busy, idle = build(app, path, cache)
            print(f"  first index: {seconds:.1f} s in the worker thread; meanwhile a 5 ms timer"
                  f" of the main thread waited at most {ms(busy[0])} (99th percentile"
                  f" {ms(busy[1])}); with nothing to do, at most {ms(idle[0])} (99th percentile"
                  f" {ms(idle[1])})")
            check(driver, path)
            old = old_index(path)
            new_times, old_times = keystrokes(driver, old, options.runs)
            for name, times in (("index", new_times), ("today's scan", old_times)):
                wall, cpu = [kind for kind in zip(*times)]
                print(f"  search per keystroke, {name} ({len(times)} keystrokes): wall clock median"
                      f" {ms(statistics.median(wall))}, 95th percentile {ms(percentile(wall, 0.95))},"
                      f" slowest {ms(max(wall))}; CPU median {ms(statistics.median(cpu))},"
                      f" 95th percentile {ms(percentile(cpu, 0.95))}, most {ms(max(cpu))}")
            ratios = [percentile([t[kind] for t in old_times], 0.95)
                      / percentile([t[kind] for t in new_times], 0.95) for kind in (0, 1)]
            print(f"  95th percentile, today's scan / index: {ratios[0]:.0f}x wall clock,"
                  f" {ratios[1]:.0f}x CPU")
            index_file = driver.index.path
            driver.close()
            index_size = sum(os.path.getsize(index_file + suffix) for suffix in ("", "-wal")
                             if os.path.exists(index_file + suffix))
            print(f"  index file: {index_size / 1e6:.0f} MB, {index_size / size:.2f}x the"
                  f" database, {index_size / count / 1e3:.1f} KB a note")
        backlinks(app, work, cache)
    finally:
        if not options.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
