#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Opening and saving a long checklist: what drawing its boxes as list
markers costs.

A note of N checklist items (a word or two of bold in every third), and a
long note of paragraphs with a checklist of two items at its top, are
loaded into a note's document and written back, as opening a note and
saving it do, three ways in one run:

- boxes as markers: what the editor does (the boxes taken out of the text
  on loading, put back into a copy on writing);
- boxes as characters: the same note read as before boxes were markers;
- plain bullets: the same items without boxes, the floor.

Before anything is timed, each way's HTML must be the note as it was
stored (the bullets: the note without its boxes), and the markers' document
must hold no box character.

    /usr/bin/python3 bench/checklist_boxes.py [--items 200 2000] [--long-kb 2000] [--runs 5]
"""

import argparse
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "component"))
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from PyQt5 import QtWidgets  # noqa: E402  (after the path)

from tessary_app.editing.document import NoteDocument  # noqa: E402

WAYS = ("boxes as markers", "boxes as characters", "plain bullets")


def checklist(items, boxes=True, after=""):
    rows = []
    for number in range(items):
        box = ("\u2611 " if number % 2 else "\u2610 ") if boxes else ""
        text = f"item {number} <b>to buy</b> soon" if number % 3 == 0 else f"item {number} to do"
        rows.append(f"<li>{box}{text}</li>")
    return "<ul>" + "".join(rows) + "</ul>" + after


def paragraphs(size):
    paragraph = "<p>" + " ".join(f"word{n} text <b>bold</b>" for n in range(40)) + "</p>"
    return paragraph * (size // len(paragraph))


def stored(body, font):
    """The note as Tessary stores it once it was saved twice: Qt writes
    what it read from its own HTML a little otherwise than other HTML."""
    for _ in range(2):
        document = NoteDocument()
        document.load(body, font, markers=False)
        body = document.toHtml()
    return body


def open_and_save(body, font, markers):
    document = NoteDocument()
    document.load(body, font, markers=markers)
    return document, document.toHtml()


def timed(body, font, markers, runs):
    """Median processor seconds of loading, and of writing."""
    loads, writes = [], []
    for _ in range(runs):
        begin = time.process_time()
        document = NoteDocument()
        document.load(body, font, markers=markers)
        middle = time.process_time()
        document.toHtml()
        loads.append(middle - begin)
        writes.append(time.process_time() - middle)
    return statistics.median(loads), statistics.median(writes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--items", type=int, nargs="+", default=[200, 2000])
    parser.add_argument("--long-kb", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    app = QtWidgets.QApplication(["checklist-bench"])
    font = app.font()
    print(f"loading and writing a checklist note, median of {options.runs} runs "
          "(processor ms: load / write)")
    print(f"{'items':>6}{'KB':>6}" + "".join(f"{way:>24}" for way in WAYS))
    cases = [(items, "") for items in options.items]
    if options.long_kb:
        cases.append((2, paragraphs(1000 * options.long_kb)))
    for items, after in cases:
        with_boxes = stored(checklist(items, after=after), font)
        bullets = stored(checklist(items, boxes=False, after=after), font)
        document, written = open_and_save(with_boxes, font, True)
        if written != with_boxes or "\u2610" in document.toPlainText():
            sys.exit(f"{items} items: the markers' note is not written as it was stored")
        if open_and_save(with_boxes, font, False)[1] != with_boxes or \
                open_and_save(bullets, font, False)[1] != bullets:
            sys.exit(f"{items} items: a note is not written as it was stored")
        bodies = {WAYS[0]: (with_boxes, True), WAYS[1]: (with_boxes, False),
                  WAYS[2]: (bullets, False)}
        cells = []
        for way in WAYS:
            load, write = timed(*bodies[way][:1], font, bodies[way][1], options.runs)
            cells.append(f"{1000 * load:7.1f} / {1000 * write:6.1f}")
        print(f"{items:>6}{len(with_boxes.encode()) // 1000:>6}"
              + "".join(f"{cell:>24}" for cell in cells))


if __name__ == "__main__":
    main()
