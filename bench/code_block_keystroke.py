#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Typing in a long code block: the cost of a keystroke, and how long the
event loop is held up while the block is coloured again.

Makes a note holding one Python code block of a few thousand lines (a
fixed text), shows it in a bare note editor, and checks first that the
block is coloured to its last line.  Then, for each run, types a key in
the middle of the block and measures:

- the keystroke, until the editor is painted again;
- the time until the whole block is coloured again (the pause after the
  last key, then the lexing in slices);
- the longest gap of the event loop meanwhile (a 5 ms tick): what a key
  typed then would wait at most.

    /usr/bin/python3 bench/code_block_keystroke.py [--lines 5000] [--runs 5]

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import os
import pathlib
import statistics
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))

UNIT = ['def area(side, times=2):', '    """The area of a square, twice."""',
        '    total = side * side  # a comment', '    return total * times', '']


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    from PyQt5 import QtCore, QtGui, QtWidgets

    app = QtWidgets.QApplication(sys.argv[:1])
    from tessary_app.editing import code_blocks
    from tessary_app.editing.editor import NoteEditor

    lines = (UNIT * (options.lines // len(UNIT) + 1))[:options.lines]
    editor = NoteEditor()
    editor.resize(900, 700)
    editor.show_note("", True)
    editor.show()
    cursor = editor.textCursor()
    cursor.insertText("\n".join(lines))
    cursor.select(QtGui.QTextCursor.Document)
    code_blocks.set_code_block(cursor, "python")
    colours = editor.document().highlighter.code_colours

    def wait_coloured():
        """Seconds until the block is coloured, and the longest gap."""
        gaps, last = [0.0], [time.perf_counter()]

        def tick():
            now = time.perf_counter()
            gaps.append(now - last[0])
            last[0] = now

        ticker = QtCore.QTimer(interval=5)
        ticker.timeout.connect(tick)
        ticker.start()
        start = time.perf_counter()
        while colours.busy:
            app.processEvents(QtCore.QEventLoop.AllEvents, 50)
        ticker.stop()
        return time.perf_counter() - start, max(gaps)

    wait_coloured()
    last = editor.document().lastBlock().previous()
    assert any(r.format.hasProperty(QtGui.QTextFormat.ForegroundBrush)
               for r in last.layout().formats()), "the last line is not coloured"

    keys, coloured, gaps = [], [], []
    middle = editor.document().findBlockByNumber(options.lines // 2)
    for _ in range(options.runs):
        cursor = QtGui.QTextCursor(middle)
        cursor.movePosition(QtGui.QTextCursor.EndOfBlock)
        editor.setTextCursor(cursor)
        start = time.perf_counter()
        QtWidgets.QApplication.sendEvent(editor, QtGui.QKeyEvent(
            QtCore.QEvent.KeyPress, QtCore.Qt.Key_X, QtCore.Qt.NoModifier, "x"))
        editor.viewport().repaint()
        keys.append(time.perf_counter() - start)
        seconds, gap = wait_coloured()
        coloured.append(seconds)
        gaps.append(gap)
    print(f"code block of {options.lines:,} lines, {options.runs} runs (medians):")
    print(f"  keystroke until painted      {statistics.median(keys) * 1000:8.1f} ms")
    print(f"  until coloured again         {statistics.median(coloured) * 1000:8.1f} ms")
    print(f"  longest event-loop gap       {statistics.median(gaps) * 1000:8.1f} ms")


if __name__ == "__main__":
    main()
