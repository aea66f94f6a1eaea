#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Databases of notes for the benchmarks: about 4 KB of HTML each, as Qt's
editor stores them (a fixed seed; words drawn from a vocabulary of a few
thousand, common ones often, rare ones seldom).

    /usr/bin/python3 bench/notes_corpus.py FILE [--notes N] [--links K]
        [--cherrytree CTD_FILE] [--size BYTES]

--links K adds to each note links to K other notes (by identity, as
Tessary writes them), for the backlinks benchmark.  --cherrytree writes
the same notes into a CherryTree document too (the peer of the
benchmarks), and --size sets the bytes of HTML of each note.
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


def paragraphs(rng, words, cum_weights, size=4000):
    """The paragraphs of a note of about `size` bytes of HTML, as
    (text, bold, italic, family): the same draws whichever program's
    format they are written in."""
    drawn = []
    length = len(QT_HEAD)
    # Notes of the usual size vary around it; others are made as asked.
    while length < rng.gauss(size, size * 0.15 if size == 4000 else 0):
        text = " ".join(rng.choices(words, cum_weights=cum_weights, k=rng.randint(8, 30)))
        style = rng.choice(["", " font-weight:600;", " font-style:italic;"])
        family = rng.choice(["Noto Sans", "DejaVu Sans Mono", "Arial"])
        drawn.append((text, style == " font-weight:600;", style == " font-style:italic;", family))
        length += len(html_paragraph(drawn[-1]))
    return drawn


def html_paragraph(paragraph):
    text, bold, italic, family = paragraph
    style = " font-weight:600;" if bold else " font-style:italic;" if italic else ""
    return (f'{PARAGRAPH}<span style=" font-family:\'{family}\'; font-size:10pt;{style}">'
            f"{text}</span></p>\n")


def note(rng, words, cum_weights, links=(), size=4000):
    """About `size` bytes of HTML: styled paragraphs, now and then bold or
    code; `links`: (href, title) of notes it links to, in a paragraph of
    its own."""
    return note_html(paragraphs(rng, words, cum_weights, size), links)


def note_html(drawn, links=()):
    parts = [QT_HEAD] + [html_paragraph(paragraph) for paragraph in drawn]
    if links:
        anchors = ", ".join(f'<a href="{href}"><span style=" text-decoration: underline;'
                            f' color:#0000ff;">{title}</span></a>' for href, title in links)
        parts.append(f"{PARAGRAPH}See {anchors}.</p>\n")
    parts.append("</body></html>")
    return "".join(parts)


def cherrytree_node(number, title, drawn):
    """The same note as a node of a CherryTree document (.ctd): one
    rich_text run per paragraph, bold as "heavy", the code face as
    monospace."""
    from xml.sax.saxutils import escape, quoteattr
    runs = []
    for text, bold, italic, family in drawn:
        attributes = (' weight="heavy"' if bold else "") + (' style="italic"' if italic else "") \
            + (' family="monospace"' if family == "DejaVu Sans Mono" else "")
        runs.append(f"<rich_text{attributes}>{escape(text)}\n</rich_text>")
    return (f'<node name={quoteattr(title)} unique_id="{number}" prog_lang="custom-colors"'
            f' tags="" readonly="0" custom_icon_id="0" is_bold="0" foreground=""'
            f' ts_creation="0" ts_lastsave="0">{"".join(runs)}</node>\n')


def generated_notes(count, seed=SEED, size=4000):
    """(number, title, paragraphs) of `count` notes from `seed`."""
    rng = random.Random(seed)
    words = vocabulary(rng)
    weights = [1 / (n + 1) for n in range(len(words))]
    weights[-1] = 0.00002
    cum_weights = list(itertools.accumulate(weights))
    for i in range(1, count + 1):
        title = f"Note {i} " + " ".join(rng.choices(words[:300], k=3))
        yield i, title, paragraphs(rng, words, cum_weights, size)


def write_both(database, cherrytree_file, count, size=4000, seed=SEED):
    """The same `count` notes (of about `size` bytes each) into a Tessary
    database and a CherryTree document; neither may exist."""
    with contextlib.closing(sqlite3.connect(database)) as db, \
            open(cherrytree_file, "x", encoding="utf-8") as ctd:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        ctd.write('<?xml version="1.0" encoding="UTF-8"?>\n<cherrytree>\n')
        for number, title, drawn in generated_notes(count, seed, size):
            db.execute("INSERT INTO DocObj VALUES (?, ?, ?)", (number, title, note_html(drawn)))
            ctd.write(cherrytree_node(number, title, drawn))
        ctd.write("</cherrytree>\n")
        db.commit()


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
    parser.add_argument("--cherrytree", metavar="CTD_FILE",
                        help="the same notes into a CherryTree document as well")
    parser.add_argument("--size", type=int, default=4000, help="bytes of HTML a note")
    options = parser.parse_args()
    if os.path.exists(options.file):
        sys.exit(f"{options.file} exists already")
    if options.cherrytree:
        write_both(options.file, options.cherrytree, options.notes, options.size)
    else:
        make_database(options.file, options.notes, options.links)
    if options.folders:
        file_into_folders(options.file, options.folders)


if __name__ == "__main__":
    main()
