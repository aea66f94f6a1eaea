#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What typing costs in the notes window, by the length of the note: the
time of one keystroke (from the key event until the editor has painted
it), of one autosave (the note written to the database), and of one copy
of the typing to the recovery file, on notes of 1 KB, 100 KB and 2 MB.
Qt's editor alone, typed into the same way, shows what of a keystroke is
Qt's own work.

Each component runs in a process of its own, on a database of one note as
Qt's editor stores it, typing in the middle of the note.  Before anything
is timed, the run checks that the keys reached the note and that a save
stores exactly the editor's text.  With --compare, another component
(for example the last release's, from `git archive main component`) is
timed in the same rounds, alternating with this one.

    /usr/bin/python3 bench/keystroke_cost.py [--rounds R] [--compare OTHER_COMPONENT_DIR]

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import contextlib
import json
import os
import pathlib
import sqlite3
import statistics
import subprocess
import sys
import time

from notes_window import open_window, private_home

SOURCE = pathlib.Path(__file__).resolve().parents[1]
SIZES = {"1 KB": 1_000, "100 KB": 100_000, "2 MB": 2_000_000}
KEYSTROKES = 200
SAVES = 7
BARE = "qt-editor-alone"

HEAD = (
    '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN"'
    ' "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
    '<html><head><meta name="qrichtext" content="1" /><style type="text/css">\n'
    "p, li { white-space: pre-wrap; }\n</style></head>"
    "<body style=\" font-family:'Noto Sans'; font-size:10pt; font-weight:400;"
    " font-style:normal;\">\n"
)
PARAGRAPH = ('<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;'
             ' -qt-block-indent:0; text-indent:0px;"><span style=" font-family:\'Arial\';'
             ' font-size:10pt;">{}</span></p>')


def note_of(size):
    """A note of about `size` bytes: paragraphs of a line of text each."""
    paragraphs, length, number = [], len(HEAD), 0
    while length < size:
        text = PARAGRAPH.format(f"Paragraph {number}: the quick brown fox jumps over the dog.")
        paragraphs.append(text)
        length += len(text) + 1
        number += 1
    return HEAD + "\n".join(paragraphs) + "</body></html>"


def long_note_database(prefix, size):
    """(a private home, a database in it holding one note of `size`)."""
    work = private_home(prefix)
    database = work / "notes.db"
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        db.execute("INSERT INTO DocObj VALUES (1, 'Long note', ?)", (note_of(size),))
        db.commit()
    return work, database


def child(component, size):
    """Times one component on one note; prints the timings as JSON."""
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    work, database = long_note_database("tessary-keystroke-bench-", size)
    from PyQt5 import QtCore, QtTest, QtWidgets

    app = QtWidgets.QApplication(["keystroke-bench"])
    app.setStyle("Fusion")
    if component == BARE:
        # Qt's rich-text editor alone, as big as the window's: what typing
        # costs before any of the window's own work.
        editor = QtWidgets.QTextEdit()
        editor.resize(990, 560)
        editor.setHtml(note_of(size))
        editor.show()
        app.processEvents()
        keystrokes = type_into(app, editor)
        print(json.dumps({"keystrokes": keystrokes, "saves": [], "copies": []}))
        return
    sys.path.insert(0, component)
    window = open_window(app, database)
    editor = window.ui.editor

    def stored():
        with contextlib.closing(sqlite3.connect(database)) as db:
            return db.execute("SELECT docData FROM DocObj").fetchone()[0]

    # A save stores the editor's text (and the keys reach it: type_into).
    keystrokes = type_into(app, editor)
    window.save_now()
    if stored() != editor.toHtml():
        sys.exit("the save did not store the editor's text")

    saves, copies = [], []
    session = getattr(window, "session", None)
    for _ in range(SAVES):
        QtTest.QTest.keyClick(editor, QtCore.Qt.Key_B)
        if session is not None:  # the recovery copy exists in this component only
            begin = time.perf_counter()
            session.keep_in_recovery_file()
            copies.append(time.perf_counter() - begin)
        begin = time.perf_counter()
        window.save_now()
        saves.append(time.perf_counter() - begin)
        app.processEvents()
    if stored() != editor.toHtml():
        sys.exit("the last save did not store the editor's text")
    window.close()
    print(json.dumps({"keystrokes": keystrokes, "saves": saves, "copies": copies}))


def type_into(app, editor):
    """Types in the middle of the note, timing each key until it is painted."""
    from PyQt5 import QtCore, QtTest

    editor.setFocus()
    cursor = editor.textCursor()
    cursor.setPosition(editor.document().characterCount() // 2)
    editor.setTextCursor(cursor)
    before = len(editor.toPlainText())
    QtTest.QTest.keyClicks(editor, "ok")
    app.processEvents()
    if len(editor.toPlainText()) != before + 2:
        sys.exit("the keys did not reach the note")
    keystrokes = []
    for number in range(KEYSTROKES):
        begin = time.perf_counter()
        QtTest.QTest.keyClick(editor, QtCore.Qt.Key_A if number % 6 else QtCore.Qt.Key_Space)
        editor.viewport().repaint()
        app.processEvents()
        keystrokes.append(time.perf_counter() - begin)
    return keystrokes


def run_child(component, size):
    result = subprocess.run([sys.executable, __file__, "--child", component, str(size)],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{component} on {size} bytes: {result.stderr.strip()[-400:]}")
    return json.loads(result.stdout.strip().splitlines()[-1])


def milliseconds(values):
    return f"{1000 * statistics.median(values):.2f}" if values else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--compare", metavar="COMPONENT_DIR",
                        help="another component, timed side by side")
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        child(options.child[0], int(options.child[1]))
        return
    components = {"this": str(SOURCE / "component")}
    if options.compare:
        components["other"] = str(pathlib.Path(options.compare).resolve())
    components["Qt alone"] = BARE
    results = {(name, label): {"keystrokes": [], "saves": [], "copies": []}
               for name in components for label in SIZES}
    for _ in range(options.rounds):
        for label, size in SIZES.items():
            for name, component in components.items():
                for kind, values in run_child(component, size).items():
                    results[name, label][kind].extend(values)
    print(f"medians of {options.rounds} rounds, {KEYSTROKES} keystrokes and {SAVES} saves each"
          " (milliseconds)")
    print(f"{'note':>8} {'component':>10} {'keystroke':>10} {'90th %':>8} {'autosave':>9}"
          f" {'recovery copy':>14}")
    for label in SIZES:
        for name in components:
            timing = results[name, label]
            strokes = sorted(timing["keystrokes"])
            print(f"{label:>8} {name:>10} {milliseconds(strokes):>10}"
                  f" {1000 * strokes[int(len(strokes) * 0.9)]:>8.2f}"
                  f" {milliseconds(timing['saves']):>9} {milliseconds(timing['copies']):>14}")


if __name__ == "__main__":
    main()
