#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes' history: its size after a month of editing, and the time to
read any version.

Makes a database of 10,000 notes of about 4 KB, as Qt's editor stores them
(bench/search_filter.py makes them), then plays 30 days of 100 stretches of
editing a day on notes picked at random (the worst case for the history's
size: almost every stretch is the first on its note).  Each stretch goes as
the session runs it: the timing rules of revision_policy decide what each
save keeps, a few saves a minute or two apart each change a paragraph or
add one, and five minutes after the last edit the version saved last is
kept.  The clock is simulated; each day ends with thinning.

Then it reads every kept version, checks that it is one that note really
had, and times each read (and each day's thinning, which the window runs
on its own thread once a day); and it times the slowest case: a version at the
end of the longest chain of differences, in a note of almost 1 MB (longer
notes keep shorter chains) and in one of 2 MB.

    /usr/bin/python3 bench/history_size.py [--notes N] [--days D] [--edits E]
"""

import argparse
import contextlib
import hashlib
import os
import pathlib
import random
import sqlite3
import statistics
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))

from tessary_app.history.revision_policy import RevisionPolicy  # noqa: E402
from tessary_app.store import NoteHistory, NoteStore, revisions  # noqa: E402

sys.path.insert(0, str(SOURCE / "bench"))
import notes_corpus  # noqa: E402  (the corpus of every benchmark)

DAY = 86400
HISTORY_TABLES = ("TessaryRevision", "TessaryRevisionText")


class Clock:
    def __init__(self, start):
        self.now = start

    def __call__(self):
        return self.now


def digest(text):
    return hashlib.sha256(text.encode("utf-8")).digest()


def edited(rng, words, body):
    """`body` with one paragraph longer, or a new paragraph."""
    lines = body.split("\n")
    paragraphs = [n for n, line in enumerate(lines) if line.endswith("</span></p>")]
    added = " ".join(rng.choices(words, k=rng.randint(3, 15)))
    if paragraphs and rng.random() < 0.8:
        n = rng.choice(paragraphs)
        lines[n] = lines[n][:-len("</span></p>")] + " " + added + "</span></p>"
    else:
        n = rng.choice(paragraphs) if paragraphs else len(lines) - 1
        lines.insert(n + 1, f'{notes_corpus.PARAGRAPH}<span style=" font-size:10pt;">'
                            f"{added}</span></p>")
    return "\n".join(lines)


def pages_of(path, tables):
    """Bytes of the pages of `tables` and their indexes."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        names = [name for (name,) in db.execute(
            "SELECT name FROM sqlite_master WHERE tbl_name IN (%s)" % ", ".join("?" * len(tables)),
            tables)]
        marks = ", ".join("?" * len(names))
        return db.execute(f"SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN ({marks})",
                          names).fetchone()[0] if names else 0


def play(path, days, edits, rng, clock, words, working_set):
    """Plays the month of editing; {note key: digests of every body it had}."""
    store, rows, _ = NoteStore.open(str(path))
    often = rows[:max(1, int(len(rows) * working_set))]
    history = NoteHistory(store)
    policy = RevisionPolicy()
    had = {}
    saves = 0
    thinning = []  # seconds of each day's thinning, which the window runs on its thread
    start = clock.now
    try:
        for day in range(days):
            when = start + day * DAY + 8 * 3600
            for _ in range(edits):
                key = rng.choice(often if working_set and rng.random() < 0.8 else rows).key
                when += rng.uniform(60, 400)
                body = store.read_body(key)
                had.setdefault(key, {digest(body.text)})
                text, token = body.text, body.token
                for _ in range(rng.choice([1, 1, 2, 3, 4, 6])):
                    policy.edited(key, when)
                    text = edited(rng, words, text)
                    clock.now = when
                    reason = policy.reason_to_keep(key, when)
                    outcome = store.save_body(key, token, text, body.title, keep=reason)
                    policy.saved(key, when, reason)
                    token = outcome.token
                    had[key].add(digest(text))
                    saves += 1
                    when += rng.uniform(30, 150)
                when += policy.pause
                clock.now = when
                for ended in policy.ended(when):
                    history.keep(ended, "after-editing")
                    policy.kept(ended, when)
            clock.now = start + (day + 1) * DAY
            began = time.perf_counter()
            history.thin()
            thinning.append(time.perf_counter() - began)
    finally:
        store.close()
    return had, saves, thinning


def time_reads(path, had):
    """Seconds of each read of every kept version, each checked first."""
    store, _, _ = NoteStore.open(str(path))
    history = NoteHistory(store)
    times = []
    try:
        for key, bodies in had.items():
            for revision in history.versions(key):
                began = time.perf_counter()
                body = history.read(revision.revision_id)
                times.append(time.perf_counter() - began)
                if digest(body.text) not in bodies:
                    sys.exit(f"version {revision.revision_id} of {key} is none the note had")
    finally:
        store.close()
    return times


def longest_chain_read(folder, size, rng, words, clock):
    """Seconds to read the oldest-but-one version of a note of `size` bytes
    edited as often as its chain of differences allows (median of 5)."""
    path = folder / f"long-{size}.db"
    paragraphs = []
    while sum(map(len, paragraphs)) < size:
        paragraphs.append(f'{notes_corpus.PARAGRAPH}<span style=" font-size:10pt;">'
                          + " ".join(rng.choices(words, k=40)) + "</span></p>")
    body = notes_corpus.QT_HEAD + "\n".join(paragraphs) + "\n</body></html>"
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        db.execute("INSERT INTO DocObj VALUES (1, 'long', ?)", (body,))
        db.commit()
    store, rows, _ = NoteStore.open(str(path))
    history = NoteHistory(store)
    try:
        key = rows[0].key
        for _ in range(revisions.MAX_DEPTH + 1):
            before = store.read_body(key)
            clock.now += 60
            store.save_body(key, before.token, edited(rng, words, before.text), "long",
                            keep="while-editing")
        newest = history.versions(key)[0]
        times = []
        for _ in range(5):
            began = time.perf_counter()
            read = history.read(newest.revision_id)
            times.append(time.perf_counter() - began)
        if read.text != before.text:
            sys.exit("the long note's newest revision is not the version before the last save")
        with contextlib.closing(sqlite3.connect(path)) as db:
            depth = db.execute("SELECT max(depth) FROM TessaryRevisionText").fetchone()[0]
    finally:
        store.close()
    return statistics.median(times), depth


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--notes", type=int, default=10_000)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--edits", type=int, default=100, help="stretches of editing a day")
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--working-set", type=float, default=0, metavar="SHARE",
                        help="pick 80%% of the notes edited from this share of the notes"
                             " (default: every note alike)")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    words = notes_corpus.vocabulary(random.Random(options.seed))
    clock = Clock(1_700_000_000.0)
    revisions.CLOCK = clock

    with tempfile.TemporaryDirectory(prefix="tessary-history-bench-") as work:
        folder = pathlib.Path(work)
        path = folder / "notes.db"
        print(f"Making {options.notes} notes ...", flush=True)
        notes_corpus.make_database(path, options.notes)
        before = os.path.getsize(path)
        notes_before = pages_of(path, ("DocObj",))
        began = time.perf_counter()
        had, saves, thinning = play(path, options.days, options.edits, rng, clock, words,
                                    options.working_set)
        played = time.perf_counter() - began
        used = pages_of(path, HISTORY_TABLES)
        notes_after = pages_of(path, ("DocObj",))
        after = os.path.getsize(path)
        times = time_reads(path, had)
        with contextlib.closing(sqlite3.connect(path)) as db:
            kept, texts, wholes = db.execute(
                "SELECT (SELECT count(*) FROM TessaryRevision), count(*), sum(baseID IS NULL)"
                " FROM TessaryRevisionText").fetchone()
        near_mb, near_depth = longest_chain_read(folder, (1 << 20) - 4096, rng, words, clock)
        two_mb, two_depth = longest_chain_read(folder, 2 << 20, rng, words, clock)

    mb = 1 << 20
    times.sort()
    print(f"{options.notes} notes, {before / mb:.1f} MB; {options.days} days x {options.edits}"
          f" stretches of editing = {saves} saves on {len(had)} notes ({played:.0f} s)")
    print(f"kept: {kept} revisions, {texts} texts ({wholes} whole, the rest as differences)")
    print(f"history: {used / mb:.2f} MB of pages = {100 * used / before:.1f} % of the database"
          f" before, {100 * used / after:.1f} % of it after; the notes' own pages grew"
          f" {100 * (notes_after - notes_before) / notes_before:.1f} % (longer notes)")
    print(f"read any version ({len(times)}, each checked): median {1000 * times[len(times) // 2]:.2f}"
          f" ms, 99th percentile {1000 * times[int(len(times) * 0.99)]:.2f} ms,"
          f" slowest {1000 * times[-1]:.2f} ms")
    print(f"slowest case: note of 1 MB, chain of {near_depth}: {1000 * near_mb:.1f} ms;"
          f" note of 2 MB, chain of {two_depth}: {1000 * two_mb:.1f} ms")
    print(f"daily thinning of every note's history: median"
          f" {1000 * statistics.median(thinning):.1f} ms, slowest {1000 * max(thinning):.1f} ms")


if __name__ == "__main__":
    main()
