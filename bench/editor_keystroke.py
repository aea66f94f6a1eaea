#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The editor's work per keystroke on a 50 KB note: spell check (from the
key to the underline on the screen) and the word and character count.

Makes a note of about 50 KB of text (paragraphs of dictionary words with
known misspellings, a fixed seed), shows it in a bare note editor, and
checks first that spell check underlines exactly the misspelt words and
that the counts are those of the text, before it times anything.  Then it
types at the end of the note, one key at a time, and measures each
keystroke until the editor is painted again: with spell check off and on,
side by side in one run, and the count of the whole note after each key.

    /usr/bin/python3 bench/editor_keystroke.py [--kilobytes 50] [--runs 5]

Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import os
import pathlib
import random
import statistics
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))

WORDS = ("note notes writing editor paragraph window meeting budget review owner draft "
         "garden kitchen travel morning evening letter answer question number simple "
         "quiet river mountain window table chair market street station country").split()
MISSPELT = ["recieve", "seperate", "definately", "occured", "untill"]
TYPED = " then the recieve "  # ends on a misspelt word and the space after it


def make_note(rng, kilobytes):
    paragraphs, size, wrong = [], 0, []
    while size < kilobytes * 1000:
        words = rng.choices(WORDS, k=rng.randint(30, 80))
        if rng.random() < 0.3:
            misspelt = rng.choice(MISSPELT)
            words[rng.randrange(len(words))] = misspelt
            wrong.append(misspelt)
        text = " ".join(words)
        paragraphs.append(text)
        size += len(text) + 1
    html = "".join(f"<p>{text}</p>" for text in paragraphs)
    return html, "\n".join(paragraphs), wrong


def underlined(editor):
    from PyQt5 import QtGui

    words, block = [], editor.document().begin()
    while block.isValid():
        for shown in block.layout().formats():
            if shown.format.underlineStyle() == QtGui.QTextCharFormat.SpellCheckUnderline:
                words.append(block.text()[shown.start:shown.start + shown.length])
        block = block.next()
    return words


def type_and_time(app, editor, text, after_key=None):
    from PyQt5 import QtCore, QtTest

    times = []
    for character in text:
        begin = time.perf_counter()
        if character == " ":
            QtTest.QTest.keyClick(editor, QtCore.Qt.Key_Space)
        else:
            QtTest.QTest.keyClicks(editor, character)
        if after_key:
            after_key()
        editor.viewport().repaint()
        app.processEvents()
        times.append(time.perf_counter() - begin)
    for _ in text:
        QtTest.QTest.keyClick(editor, QtCore.Qt.Key_Backspace)
    app.processEvents()
    return times


def summary(times):
    times = sorted(times)
    return (f"median {1000 * statistics.median(times):.2f} ms, 90th percentile "
            f"{1000 * times[int(len(times) * 0.9)]:.2f} ms, slowest {1000 * times[-1]:.2f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kilobytes", type=int, default=50)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="tessary-editor-bench-")

    from PyQt5 import QtCore, QtGui, QtTest, QtWidgets

    app = QtWidgets.QApplication(["editor-bench"])
    from tessary_app.editing import counts
    from tessary_app.editing.editor import NoteEditor

    html, text, wrong = make_note(random.Random(20261215), options.kilobytes)
    editor = NoteEditor()
    editor.resize(900, 700)
    editor.show()
    editor.show_note(html, True)
    editor.moveCursor(QtGui.QTextCursor.End)
    app.processEvents()

    def checked():
        """Until spell check is on or off on the screen (a long note is
        highlighted where it is shown, as it is painted)."""
        while editor.highlighter.highlighting:
            app.processEvents(QtCore.QEventLoop.WaitForMoreEvents)

    def shown_through():
        """Every paragraph shown once, from the start of the note to its
        end, where the typing goes."""
        bar = editor.verticalScrollBar()
        bar.setValue(0)
        while True:
            editor.viewport().repaint()
            if bar.value() >= bar.maximum():
                break
            bar.setValue(bar.value() + bar.pageStep())
        editor.moveCursor(QtGui.QTextCursor.End)

    # Checks before timing.
    if editor.set_spell_check(wanted=True, language="en_US"):
        sys.exit("spell check is unavailable: install python3-enchant and hunspell-en-us")
    checked()
    shown_through()
    if underlined(editor) != wrong:
        sys.exit(f"spell check underlined {len(underlined(editor))} words, {len(wrong)} expected")
    expected = f"{len(text.split()):,} words, {len(text.replace(chr(10), '')):,} characters"
    if editor.counts_text() != expected:
        sys.exit(f"counts {editor.counts_text()!r}, expected {expected!r}")
    QtTest.QTest.keyClicks(editor, TYPED)
    if underlined(editor) != wrong + ["recieve"]:
        sys.exit(f"the misspelt word just typed was not underlined at once: {underlined(editor)[-3:]}")
    for _ in TYPED:
        QtTest.QTest.keyClick(editor, QtCore.Qt.Key_Backspace)
    if underlined(editor) != wrong:
        sys.exit("typing and erasing left the underlines wrong")

    plain, spelling, counted, count_alone = [], [], [], []
    for _ in range(options.runs):
        editor.set_spell_check(wanted=False)
        checked()
        plain += type_and_time(app, editor, TYPED)
        editor.set_spell_check(wanted=True)
        checked()
        spelling += type_and_time(app, editor, TYPED)
        counted += type_and_time(app, editor, TYPED, editor.counts_text)
        for _ in TYPED:
            begin = time.perf_counter()
            counts.counts_text(editor.document(), editor.textCursor())
            count_alone.append(time.perf_counter() - begin)
    editor.close()

    print(f"note of {len(text) / 1000:.0f} KB of text ({len(text.split()):,} words, "
          f"{editor.document().blockCount()} paragraphs, {len(wrong)} misspelt)")
    print(f"keystroke to paint, spell check off:  {summary(plain)}")
    print(f"keystroke to paint, spell check on:   {summary(spelling)}")
    print(f"keystroke to paint, spell check on and the count of the note: {summary(counted)}")
    print(f"the count of the note alone: {summary(count_alone)}")
    print(f"spell check on / off, medians: "
          f"{statistics.median(spelling) / statistics.median(plain):.2f}x")


if __name__ == "__main__":
    main()
