#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Databases of notes for the benchmarks: about 4 KB of HTML each, as Qt's
editor stores them (a fixed seed; words drawn from a vocabulary of a few
thousand, common ones often, rare ones seldom).

    /usr/bin/python3 bench/notes_corpus.py FILE [--notes N] [--links K]

--links K adds to each note links to K other notes (by identity, as
Tessary writes them), for the backlinks benchmark.
"""

import argparse
import contextlib
import importlib.util
import itertools
import os
import pathlib
import random
import sqlite3
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[1]

# Notes are written as the reliability tests' corpus is: as Qt stores them.
_spec = importlib.util.spec_from_file_location(
    "reliability_corpus", SOURCE / "tests" / "reliability" / "conftest.py")
_corpus = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_corpus)
QT_HEAD, PARAGRAPH = _corpus.QT_HEAD, _corpus.PARAGRAPH
SYLLABLES = "ka to ri me su na lo pe vi da ge mo ru si ha ne ko ba li tu".split()
SEED = 20240611


def vocabulary(rng, size=4000):
    words = {"the", "review", "budget", "2024", "meeting", "draft", "owner"}
    while len(words) < size:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))))
    words = sorted(words)
    rng.shuffle(words)
    words.insert(0, "the")
    words.append("zulamo")  # one rare word
    return words


def note(rng, words, cum_weights, links=()):
    """About 4 KB of HTML: styled paragraphs, now and then bold or code;
    `links`: (href, title) of notes it links to, in a paragraph of its own."""
    parts = [QT_HEAD]
    size = len(QT_HEAD)
    while size < rng.gauss(4000, 600):
        text = " ".join(rng.choices(words, cum_weights=cum_weights, k=rng.randint(8, 30)))
        style = rng.choice(["", " font-weight:600;", " font-style:italic;"])
        family = rng.choice(["'Noto Sans'", "'DejaVu Sans Mono'", "'Arial'"])
        block = (f'{PARAGRAPH}<span style=" font-family:{family}; font-size:10pt;{style}">'
                 f"{text}</span></p>\n")
        parts.append(block)
        size += len(block)
    if links:
        anchors = ", ".join(f'<a href="{href}"><span style=" text-decoration: underline;'
                            f' color:#0000ff;">{title}</span></a>' for href, title in links)
        parts.append(f"{PARAGRAPH}See {anchors}.</p>\n")
    parts.append("</body></html>")
    return "".join(parts)


def make_database(path, count, links=0, seed=SEED):
    """A database of `count` notes at `path` (which must not exist)."""
    rng = random.Random(seed)
    words = vocabulary(rng)
    # Zipf-like: the n-th word is 1/n as frequent as the first.
    weights = [1 / (n + 1) for n in range(len(words))]
    weights[-1] = 0.00002  # "zulamo": in a few notes only
    cum_weights = list(itertools.accumulate(weights))
    link_rng = random.Random(seed + 1)

    def rows():
        for i in range(1, count + 1):
            title = f"Note {i} " + " ".join(rng.choices(words[:300], k=3))
            targets = link_rng.sample(range(1, count + 1), links) if links else ()
            yield i, title, note(rng, words, cum_weights,
                                 [(f"tessary://note/{target}", f"Note {target}")
                                  for target in targets])

    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)", rows())
        db.commit()
    return path


def file_into_folders(path, folders):
    """Makes the first `folders` notes folders and puts every other note
    into one of them, in turn, as Tessary's tree keeps them."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                    "component"))
    from tessary_app.store import NoteStore
    from tessary_app.store import tree

    store, _, _ = NoteStore.open(path)
    try:
        (count,), = store.connection.execute("SELECT max(docID) FROM DocObj").fetchall()
        with store.write_transaction() as db:
            db.execute(tree.CREATE_TREE_SQL)
            db.execute(tree.CREATE_TREE_INDEX_SQL)
            db.executemany(tree.PLACE_SQL, (
                (str(note).encode(), note, str(holder).encode(), holder, note, 0)
                for note in range(folders + 1, count + 1)
                for holder in [(note - folders - 1) % folders + 1]))
    finally:
        store.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--notes", type=int, default=10_000)
    parser.add_argument("--links", type=int, default=0, help="links from each note")
    parser.add_argument("--folders", type=int, default=0,
                        help="the first notes hold all the others, in turn")
    options = parser.parse_args()
    if os.path.exists(options.file):
        sys.exit(f"{options.file} exists already")
    make_database(options.file, options.notes, options.links)
    if options.folders:
        file_into_folders(options.file, options.folders)


if __name__ == "__main__":
    main()
