#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The search index on notes written without spaces between words: Japanese
text (kanji and kana, drawn with a fixed seed from a vocabulary of words of
one to four letters, common ones often), about 300 words a note.

Builds the index from nothing, checks what each query finds against a plain
scan of every note's text for the letters typed (in that order, with
nothing but what is no word between them: a line break, a full stop), then
times each query's search, side by side with that scan, and reports the
index's size beside the database's.

    /usr/bin/python3 bench/search_unspaced.py [--notes 20000] [--runs 5]
"""

import argparse
import os
import pathlib
import random
import re
import shutil
import sqlite3
import statistics
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))

from tessary_app.store.note_index import NoteIndex, NoteSource, plain_text  # noqa: E402

SEED = 20270104
KANJI = [chr(code) for code in range(0x4E00, 0x4E00 + 1500)]
KANA = [chr(code) for code in range(0x3041, 0x3094)]


def vocabulary(rng, size=3000):
    letters = KANJI + KANA * 6
    return ["".join(rng.choice(letters) for _ in range(rng.randint(1, 4))) for _ in range(size)]


def make_database(path, count, words, rng):
    weights = [1 / (rank + 1) for rank in range(len(words))]  # common words often
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)", (
            (n, "".join(rng.choices(words, weights, k=3)),
             "<p>" + "".join(rng.choices(words, weights, k=150)) + "。</p><p>"
             + "".join(rng.choices(words, weights, k=150)) + "。</p>")
            for n in range(1, count + 1)))


def queries(words):
    """Words of every frequency, a single letter, and two words typed together."""
    return [words[0], words[3], words[40], words[400], words[2900], words[5][:1],
            words[1] + words[2], words[10] + words[2500]]


def ms(seconds):
    return f"{1000 * seconds:.2f} ms"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--notes", type=int, default=20_000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="tessary-unspaced-bench-"))
    try:
        rng = random.Random(SEED)
        words = vocabulary(rng)
        path = work / "notes.db"
        make_database(path, options.notes, words, rng)
        index = NoteIndex.open(str(path), str(work / "cache"))
        source = NoteSource(str(path))
        started = time.perf_counter()
        index.start_pass(source).run()
        built = time.perf_counter() - started
        with sqlite3.connect(path) as db:
            notes = [(title, plain_text(body)) for title, body in
                     db.execute("SELECT docDisplayName, docData FROM DocObj ORDER BY rowid")]

        def scan(query):
            # The letters in order, with nothing but what is no word between
            # them (a line break, a full stop), as a search takes a phrase.
            letters = re.compile(r"[\W_]*".join(map(re.escape, query)))
            return [n for n, (title, text) in enumerate(notes, 1)
                    if letters.search(title) or letters.search(text)]

        # The result first: every note that holds the letters, none other.
        for query in queries(words):
            expected = scan(query)
            found = index.search(query, limit=10 ** 9)
            if found.more:
                # Past the ranking limit the newest are listed: each must hold it.
                wrong = [note.rowid for note in found.notes if note.rowid not in set(expected)]
                newest = sorted(expected, reverse=True)[:len(found.notes)]
                if wrong or [note.rowid for note in found.notes] != newest:
                    sys.exit(f"wrong result for {query!r}: {len(wrong)} listed that do not hold"
                             f" it; {[n.rowid for n in found.notes][:5]} listed first,"
                             f" {newest[:5]} expected")
            elif sorted(note.rowid for note in found.notes) != expected:
                sys.exit(f"wrong result for {query!r}: {len(found.notes)} found,"
                         f" {len(expected)} expected")
            print(f"  query {query!r}: {len(expected)} of {len(notes)} notes hold it;"
                  f" {len(found.notes)} listed{' (the newest)' if found.more else ''}, as expected")

        size = os.path.getsize(path)
        index_size = sum(os.path.getsize(index.path + suffix) for suffix in ("", "-wal")
                         if os.path.exists(index.path + suffix))
        print(f"{options.notes} notes, {size / 1e6:.0f} MB database; index made in {built:.1f} s,"
              f" {index_size / 1e6:.0f} MB, {index_size / size:.2f}x the database")
        index_times, scan_times = [], []
        for _ in range(options.runs):
            for query in queries(words):
                started = time.perf_counter()
                index.search(query, 200)
                index_times.append(time.perf_counter() - started)
                started = time.perf_counter()
                scan(query)
                scan_times.append(time.perf_counter() - started)
        for name, times in (("index", index_times), ("scan of every text", scan_times)):
            print(f"  search, {name} ({len(times)} searches): median {ms(statistics.median(times))},"
                  f" slowest {ms(max(times))}")
        source.close()
        index.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
