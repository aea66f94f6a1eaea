#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Search as you type in the main window, on 10,000 notes of about 4 KB.

Makes a database of notes as Qt's editor stores them (a fixed seed; words
drawn from a vocabulary of a few thousand, common ones often, rare ones
seldom), opens the real window on it, lets it read its search index, and
checks the result of every query against Qt's own plain text of each note
before it times anything.  Then it types queries into the search field one
key at a time, and measures each keystroke from the key event until the
list is filtered and painted again.

    /usr/bin/python3 bench/search_filter.py [--notes N] [--runs R]
    /usr/bin/python3 bench/search_filter.py --make-database FILE [--notes N]

The second form only makes the database (for bench/startup_time.sh).

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import contextlib
import importlib.util
import os
import pathlib
import random
import sqlite3
import statistics
import sys
import time

from notes_window import open_window, private_home

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))

# Notes are written as the reliability tests' corpus is: as Qt stores them.
_spec = importlib.util.spec_from_file_location(
    "reliability_corpus", SOURCE / "tests" / "reliability" / "conftest.py")
_corpus = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_corpus)
QT_HEAD, PARAGRAPH = _corpus.QT_HEAD, _corpus.PARAGRAPH
SYLLABLES = "ka to ri me su na lo pe vi da ge mo ru si ha ne ko ba li tu".split()
# Queries typed key by key: words of every frequency, two words, and words
# that are only markup (no note holds them as text).
QUERIES = ["the", "review", "zulamo", "kato rime", "budget 2024", "span", "font-family"]


def vocabulary(rng, size=4000):
    words = {"the", "review", "budget", "2024", "meeting", "draft", "owner"}
    while len(words) < size:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))))
    words = sorted(words)
    rng.shuffle(words)
    words.insert(0, "the")
    words.append("zulamo")  # one rare word
    return words


def note(rng, words, weights):
    """About 4 KB of HTML: styled paragraphs, now and then bold or code."""
    parts = [QT_HEAD]
    size = len(QT_HEAD)
    while size < rng.gauss(4000, 600):
        text = " ".join(rng.choices(words, weights, k=rng.randint(8, 30)))
        style = rng.choice(["", " font-weight:600;", " font-style:italic;"])
        family = rng.choice(["'Noto Sans'", "'DejaVu Sans Mono'", "'Arial'"])
        block = (f'{PARAGRAPH}<span style=" font-family:{family}; font-size:10pt;{style}">'
                 f"{text}</span></p>\n")
        parts.append(block)
        size += len(block)
    parts.append("</body></html>")
    return "".join(parts)


def make_database(path, count, seed=20240611):
    rng = random.Random(seed)
    words = vocabulary(rng)
    # Zipf-like: the n-th word is 1/n as frequent as the first.
    weights = [1 / (n + 1) for n in range(len(words))]
    weights[-1] = 0.00002  # "zulamo": in a few notes only
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)", (
            (i, f"Note {i} " + " ".join(rng.choices(words[:300], k=3)),
             note(rng, words, weights)) for i in range(1, count + 1)))
        db.commit()
    return path


def visible_titles(window):
    shown = window.ui.tabMainL.model()
    return {shown.index(row, 0).data() for row in range(shown.rowCount())}


def expected_titles(rows, query):
    """What a reader would find: every word of the query in the title or in
    the text Qt shows, ignoring case and line breaks."""
    words = query.casefold().split()
    return {title for title, text in rows
            if all(word in title.casefold() or word in text for word in words)}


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

    # The index is read a chunk at a time from the event loop.
    start = time.perf_counter()
    while window.search.index.reading:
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
        found, expected = visible_titles(window), expected_titles(rows, query)
        if found != expected:
            sys.exit(f"wrong result for {query!r}: {len(found)} notes shown,"
                     f" {len(expected)} expected")
        print(f"query {query!r}: {len(found)} of {len(rows)} notes")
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
                    window.ui.tabMainL.viewport().repaint()
                    app.processEvents()
                    keystrokes.append(time.perf_counter() - begin)
    window.close()

    keystrokes.sort()
    print(f"{options.notes} notes, {size / 1e6:.1f} MB database,"
          f" {size / options.notes / 1e3:.1f} KB a note")
    print(f"search index read in {1000 * indexed:.0f} ms (chunks from the event loop)")
    print(f"filtering after a keystroke ({len(keystrokes)} keystrokes, typing and erasing):"
          f" median {1000 * statistics.median(keystrokes):.1f} ms,"
          f" 90th percentile {1000 * keystrokes[int(len(keystrokes) * 0.9)]:.1f} ms,"
          f" slowest {1000 * keystrokes[-1]:.1f} ms")


if __name__ == "__main__":
    main()
