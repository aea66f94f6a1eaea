# SPDX-License-Identifier: GPL-3.0-or-later
"""Find in the note with every match highlighted and counted, a note
opened at the words a search found, and the word and character counts."""

import contextlib
import sqlite3

import pytest
from PyQt5 import QtCore, QtGui

from editor_harness import editor  # noqa: F401 (a fixture)
from tessary_app.editing.find_bar import FindBar

Qt = QtCore.Qt
TEXT = "<p>apple pear Apple</p><p>plum</p><p>an apple a day</p>"


def highlighted(editor):
    return [extra.cursor.selectedText() for extra in editor.extraSelections()]


@pytest.fixture
def bar(editor):
    made = FindBar(editor)
    editor.parentWidget().layout().addWidget(made)
    editor.show_note(TEXT, True)
    return made


def test_every_match_is_highlighted_and_counted(qtbot, editor, bar):
    bar.open_bar()
    qtbot.keyClicks(bar.field, "apple")
    assert highlighted(editor) == ["apple", "Apple", "apple"]
    assert bar.result.text() == "1 of 3"
    qtbot.keyClick(bar.field, Qt.Key_Return)
    assert bar.result.text() == "2 of 3"
    assert editor.textCursor().selectionStart() == 11
    qtbot.keyClick(bar.field, Qt.Key_Return)
    qtbot.keyClick(bar.field, Qt.Key_Return)
    assert bar.result.text() == "1 of 3"
    qtbot.keyClick(bar.field, Qt.Key_Return, Qt.ShiftModifier)
    assert bar.result.text() == "3 of 3"
    bar.match_case.setChecked(True)
    assert highlighted(editor) == ["apple", "apple"]
    qtbot.keyClicks(bar.field, "x")
    assert bar.result.text() == "Not found" and highlighted(editor) == []
    qtbot.keyClick(bar.field, Qt.Key_Escape)
    assert not bar.isVisible() and editor.hasFocus()


@pytest.mark.parametrize("find, options, replace_with, expected", [
    ("apple", {}, "fig", "fig pear fig\nplum\nan fig a day"),
    ("apple", {"match_case": True}, "fig", "fig pear Apple\nplum\nan fig a day"),
    ("a", {"whole_words": True}, "one", "apple pear Apple\nplum\nan apple one day"),
    (r"(\w+) pear", {"regex": True}, r"pear \1", "pear apple Apple\nplum\nan apple a day"),
])
def test_replace_all_in_the_note_is_one_undo_step(qtbot, editor, bar, find, options,
                                                  replace_with, expected):
    bar.open_bar(replacing=True)
    for name, on in options.items():
        getattr(bar, name).setChecked(on)
    qtbot.keyClicks(bar.field, find)
    qtbot.keyClicks(bar.replacement, replace_with)
    bar.replace_all_button.click()
    assert editor.toPlainText() == expected
    assert bar.result.text().startswith("Replaced")
    editor.undo()
    assert editor.toPlainText() == "apple pear Apple\nplum\nan apple a day"


def test_replace_one_replaces_the_match_selected_and_goes_to_the_next(qtbot, editor, bar):
    editor.show_note("<p>one <b>two</b> two</p>", True)
    bar.open_bar(replacing=True)
    qtbot.keyClicks(bar.field, "two")
    qtbot.keyClicks(bar.replacement, "three")
    qtbot.keyClick(bar.replacement, Qt.Key_Return)
    assert editor.toPlainText() == "one three two" and bar.result.text() == "1 of 1"
    # The replacement takes the format of what it replaced.
    assert "font-weight:600;\">three" in editor.toHtml() or \
        "font-weight:700;\">three" in editor.toHtml()


def test_a_regular_expression_that_cannot_be_used_is_said(qtbot, editor, bar):
    bar.open_bar(replacing=True)
    bar.regex.setChecked(True)
    qtbot.keyClicks(bar.field, "(unclosed")
    assert bar.result.text().startswith("The regular expression cannot be used")
    bar.replace_all_button.click()
    assert editor.toPlainText() == "apple pear Apple\nplum\nan apple a day"


def test_highlights_follow_the_note_as_it_changes(qtbot, editor, bar):
    bar.open_bar()
    qtbot.keyClicks(bar.field, "plum")
    assert bar.result.text() == "1 of 1"
    editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClicks(editor, " plum")
    qtbot.waitUntil(lambda: bar.result.text() == "1 of 2", timeout=5000)
    assert highlighted(editor) == ["plum", "plum"]


def test_a_note_opens_at_the_first_match_of_a_search(editor):
    editor.show_note("<p>x</p>" * 200 + "<p>the Needle here</p><p>needle again</p>", True)
    assert editor.open_at_matches(["needle"]) == 2
    assert editor.textCursor().block().text() == "the Needle here"
    assert editor.verticalScrollBar().value() > 0
    assert highlighted(editor) == ["Needle", "needle"]
    assert not editor.document().isModified()


@pytest.mark.parametrize("html, select, expected", [
    ("<p>one two  three</p><p>four</p>", None, "4 words, 17 characters"),
    ("<p>it's well-known \u2014 caf\u00e9 42</p>", None, "4 words, 25 characters"),
    # A checklist's box (stored as "\u2610 ") is no character of the text.
    ("<ul><li>\u2610 milk</li></ul>", None, "1 word, 4 characters"),
    ("<p></p>", None, "0 words, 0 characters"),
    ("<p>one two three</p>", (4, 13), "2 of 3 words, 9 of 13 characters"),
])
def test_word_and_character_counts(editor, html, select, expected):
    editor.show_note(html, True)
    if select:
        cursor = editor.textCursor()
        cursor.setPosition(select[0])
        cursor.setPosition(select[1], QtGui.QTextCursor.KeepAnchor)
        editor.setTextCursor(cursor)
    assert editor.counts_text() == expected


# ------------------------------------------------------- in every note

def test_replace_in_all_notes_previews_applies_once_and_undo_takes_it_back(
        qtbot, tmp_path, open_session):
    from PyQt5 import QtWidgets
    from conftest import FakeTeller, bodies, make_db, open_titled
    from tessary_app.search.replace_dialog import ReplaceDialog
    from tessary_app.store import NoteHistory

    database = make_db(tmp_path / "notes.db", [
        (1, "Rich", "<p>The <b>colour</b> of the sea.</p><p>colour again</p>"),
        (2, "Plain", "colours and colour"),
        (3, "Other", "<p>nothing here</p>"),
        (4, "Changed meanwhile", "<p>colour</p>")])
    session = open_session(database)
    teller = FakeTeller()
    dialog = ReplaceDialog(session, teller, "colour")
    dialog.whole_words.setChecked(True)
    dialog.replace_field.setText("color")
    dialog.show_preview()
    preview = {dialog.preview.topLevelItem(n).text(0): [
        (dialog.preview.topLevelItem(n).child(c).text(0), dialog.preview.topLevelItem(n).child(c).text(1))
        for c in range(dialog.preview.topLevelItem(n).childCount())]
        for n in range(dialog.preview.topLevelItemCount())}
    assert preview == {
        "Rich (2 matches)": [("The colour of the sea.", "The color of the sea."),
                             ("colour again", "color again")],
        "Plain (1 match)": [("colours and colour", "colours and color")],
        "Changed meanwhile (1 match)": [("colour", "color")]}
    # Another program changes one note between the preview and the replace.
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("UPDATE DocObj SET docData = '<p>colour, changed</p>' WHERE docID = 4")
        db.commit()
    opened = open_titled(session, "Rich")
    stack = QtWidgets.QUndoStack()
    stack.push(dialog.command())
    stored = bodies(database)
    assert "color</span> of the sea" in stored["Rich"] and "color again" in stored["Rich"]
    assert "font-weight" in stored["Rich"]  # the word kept its bold
    assert stored["Plain"] == "colours and color"
    assert stored["Changed meanwhile"] == "<p>colour, changed</p>"
    assert teller.said("report") == [
        "Replaced 3 matches in 2 notes. 1 note changed meanwhile and was left as it was."]
    qtbot.waitUntil(lambda: "color again" in opened.document.toPlainText())
    history = NoteHistory(session.store)
    (kept,) = history.versions(opened.key)
    assert "colour again" in history.read(kept.revision_id).text

    stack.undo()
    again = bodies(database)
    assert "colour again" in again["Rich"] and again["Plain"] == "colours and colour"
    assert teller.said("report")[-1] == "The replace was undone in 2 notes."


def test_replace_in_all_notes_says_what_cannot_be_used(qtbot, tmp_path, open_session):
    from conftest import FakeTeller, make_db
    from tessary_app.search.replace_dialog import ReplaceDialog

    session = open_session(make_db(tmp_path / "notes.db", [(1, "Note", "<p>text</p>")]))
    dialog = ReplaceDialog(session, FakeTeller(), "(")
    dialog.regex.setChecked(True)
    dialog.show_preview()
    assert dialog.summary.text().startswith("The regular expression cannot be used")
    assert not dialog.replace_button.isEnabled() and dialog.command() is None
