#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Search as you type in the main window, on 10,000 notes of about 4 KB.

Makes a database of notes as Qt's editor stores them (a fixed seed; words
drawn from a vocabulary of a few thousand, common ones often, rare ones
seldom), opens the real window on it, lets it build its search index, and
checks the result of every query against Qt's own plain text of each note
(every word of the query begins a word of the title or the text) before it
times anything.  Then it types queries into the search field one key at a
time, and measures each keystroke from the key event until the list of
results is painted again.

    /usr/bin/python3 bench/search_filter.py [--notes N] [--runs R]
    /usr/bin/python3 bench/search_filter.py --make-database FILE [--notes N]

The second form only makes the database (for bench/startup_time.sh).

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import contextlib
import os
import pathlib
import statistics
import sqlite3
import sys
import time

from notes_window import open_window, private_home

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))
sys.path.insert(0, str(SOURCE / "bench"))

from notes_corpus import make_database  # noqa: E402  (after the path)
from tessary_app.text.search_query import match_spans, parse  # noqa: E402

# Queries typed key by key: words of every frequency, two words, and words
# that are only markup (no note holds them as text).
QUERIES = ["the", "review", "zulamo", "kato rime", "budget 2024", "span", "font-family"]


def found_titles(window):
    """The titles listed, how many notes the search says it found, and
    whether that is only how many it counted (past 1,000 matches)."""
    found = window.search.found
    return {title for _, title in found.notes}, found.total, found.more


def expected_titles(rows, query):
    """What a reader would find: every word of the query at the beginning
    of a word of the title or of the text Qt shows."""
    terms = parse(query)
    return {title for title, text in rows
            if all(match_spans(f"{title}\n{text}", [term]) for term in terms)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--notes", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=5, help="times each query is typed")
    parser.add_argument("--make-database", metavar="FILE", help="make the database and stop")
    options = parser.parse_args()
    if options.make_database:
        if os.path.exists(options.make_database):
            sys.exit(f"{options.make_database} exists already")
        make_database(options.make_database, options.notes)
        return

    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    work = private_home("tessary-search-bench-")
    database = make_database(work / "notes.db", options.notes)
    size = database.stat().st_size

    from PyQt5 import QtCore, QtGui, QtTest, QtWidgets

    app = QtWidgets.QApplication(["search-bench"])
    window = open_window(app, database)
    search = window.ui.search
    search.setFocus()

    # The index is built in a worker thread; the first query waits for it.
    start = time.perf_counter()
    search.setText(QUERIES[0])
    while window.search.found is None or not window.search.found.complete:
        app.processEvents(QtCore.QEventLoop.AllEvents, 50)
    indexed = time.perf_counter() - start

    # Check every query's result against Qt's plain text of every note.
    with contextlib.closing(sqlite3.connect(database)) as db:
        stored = db.execute("SELECT docDisplayName, docData FROM DocObj").fetchall()
    document = QtGui.QTextDocument()
    rows = []
    for title, body in stored:
        document.setHtml(body)
        rows.append((title, " ".join(document.toPlainText().split()).casefold()))
    for query in QUERIES:
        search.setText(query)
        app.processEvents()
        (listed, total, more), expected = found_titles(window), expected_titles(rows, query)
        if not listed <= expected or (total > len(expected) if more else total != len(expected)):
            sys.exit(f"wrong result for {query!r}: {total} notes found,"
                     f" {len(expected)} expected")
        print(f"query {query!r}: {total} of {len(rows)} notes")
    search.clear()
    app.processEvents()

    keystrokes = []
    for _ in range(options.runs):
        for query in QUERIES:
            for key in [*query, "\b" * len(query)]:
                for character in key:
                    begin = time.perf_counter()
                    if character == "\b":
                        QtTest.QTest.keyClick(search, QtCore.Qt.Key_Backspace)
                    else:
                        QtTest.QTest.keyClicks(search, character)
                    # Until the list is laid out and painted again.
                    window.ui.searchResults.viewport().repaint()
                    app.processEvents()
                    keystrokes.append(time.perf_counter() - begin)
    window.close()

    keystrokes.sort()
    print(f"{options.notes} notes, {size / 1e6:.1f} MB database,"
          f" {size / options.notes / 1e3:.1f} KB a note")
    print(f"search index built in {indexed:.1f} s (a worker thread)")
    print(f"results after a keystroke ({len(keystrokes)} keystrokes, typing and erasing):"
          f" median {1000 * statistics.median(keystrokes):.1f} ms,"
          f" 90th percentile {1000 * keystrokes[int(len(keystrokes) * 0.9)]:.1f} ms,"
          f" slowest {1000 * keystrokes[-1]:.1f} ms")


if __name__ == "__main__":
    main()
