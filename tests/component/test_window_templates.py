# SPDX-License-Identifier: GPL-3.0-or-later
"""Templates and the daily note, on an open session: placeholders filled
in, a note made beside the one shown, today's note made once a day (from
the template "Daily"), and the date and time typed as one undo step."""

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

from conftest import FakeTeller, make_db
from tessary_app.store.tree import TOP
from tessary_app.templates.template_commands import TemplateCommands
from tessary_app.text.placeholders import fill_in
from test_window import WAIT_MS, launch  # noqa: F401

Qt = QtCore.Qt

VALUES = {"date": "04/01/2027", "time": "09:30", "title": "R&D <plan>"}


@pytest.mark.parametrize("text, markup, expected", [
    ("<p>{{date}} at {{ time }}</p>", True, "<p>04/01/2027 at 09:30</p>"),
    ("<h1>{{title}}</h1>", True, "<h1>R&amp;D &lt;plan&gt;</h1>"),  # text, never tags
    ("{{TITLE}}", False, "R&D <plan>"),
    ("{{weather}} {date} {{}}", True, "{{weather}} {date} {{}}"),  # left as they are
])
def test_placeholders_are_filled_in_as_text(text, markup, expected):
    assert fill_in(text, VALUES, markup) == expected


def folders_db(tmp_path):
    return make_db(tmp_path / "n.db", [(1, "Work", "<p>work</p>"), (2, "Other", "<p>o</p>")])


def titles_in(store, holder=TOP):
    return [row.title for row in store.tree.children(holder)]


@pytest.fixture
def commands(open_session, tmp_path, qapp):
    """The template commands on a session holding "Work", "Other" and the
    folder "Templates" with "Meeting {{date}}" and "Daily"; at 9:30 on 4
    January 2027."""
    session = open_session(folders_db(tmp_path))
    keys = session.create_notes([
        ("Templates", lambda _: "", None),
        ("Meeting {{date}}", lambda _: "<p>{{title}}: notes of {{date}}, {{time}}</p>", 0),
        ("Daily", lambda _: "<h1>{{title}}</h1><p>Plans</p>", 0)])
    editor = QtWidgets.QTextEdit()
    shown = {"key": None}
    made = TemplateCommands(lambda: session, lambda: shown["key"], editor, FakeTeller())
    made.now = lambda: QtCore.QDateTime(QtCore.QDate(2027, 1, 4), QtCore.QTime(9, 30))
    made.shown, made.session, made.template_keys, made.editor_ = shown, session, keys, editor
    made.opened, made.made = [], []
    made.open_wanted.connect(made.opened.append)
    made.note_made.connect(made.made.append)
    return made


def body_of(session, key):
    return session.store.read_body(key).text


def test_a_note_from_a_template_is_filled_in_and_made_beside_the_note_shown(commands):
    session, store = commands.session, commands.session.store
    work = store.find(next(row.key for row in store.tree.children(TOP) if row.title == "Work"))
    commands.shown["key"] = work
    assert [title for _, title in commands.templates()] == ["Meeting {{date}}", "Daily"]
    key = commands.make_from_template(commands.template_keys[1])
    date = QtCore.QLocale().toString(QtCore.QDate(2027, 1, 4), QtCore.QLocale.ShortFormat)
    time = QtCore.QLocale().toString(QtCore.QTime(9, 30), QtCore.QLocale.ShortFormat)
    title = f"Meeting {date}"
    assert store.title_of(key) == title and commands.made == [key]
    assert f"{title}: notes of {date}, {time}" in QtGui.QTextDocumentFragment.fromHtml(
        body_of(session, key)).toPlainText()
    assert titles_in(store) == ["Work", title, "Other", "Templates"]
    # The template itself is as it was.
    assert "{{title}}" in body_of(session, commands.template_keys[1])


def test_no_templates_is_said_with_what_makes_one(open_session, tmp_path, qapp):
    session = open_session(folders_db(tmp_path))
    teller = FakeTeller()
    TemplateCommands(lambda: session, lambda: None, QtWidgets.QTextEdit(),
                     teller).new_from_template()
    (said,) = teller.said("inform")
    assert said == "There are no templates yet."
    assert teller.told[0][2].startswith("Make a top-level note \u201cTemplates\u201d")


def test_todays_note_is_made_once_a_day_in_journal_from_the_template_daily(commands):
    store = commands.session.store
    first = commands.todays_note()
    assert titles_in(store)[-1] == "Journal" and commands.made == [first]
    journal = next(row.key for row in store.tree.children(TOP) if row.title == "Journal")
    assert titles_in(store, journal.doc_key) == ["2027-01-04"]
    assert "<h1" in body_of(commands.session, first) and "2027-01-04" in body_of(
        commands.session, first) and "{{" not in body_of(commands.session, first)
    # Again the same day, even after its text changed: the same note opens.
    assert commands.todays_note() == first and commands.opened == [first]
    # The next day: a new note in the same "Journal".
    commands.now = lambda: QtCore.QDateTime(QtCore.QDate(2027, 1, 5), QtCore.QTime(8, 0))
    second = commands.todays_note()
    assert second != first and titles_in(store, journal.doc_key) == ["2027-01-04",
                                                                   "2027-01-05"]
    assert titles_in(store).count("Journal") == 1


def test_todays_note_without_a_daily_template_is_empty_and_a_read_only_one_is_not_made(
        open_session, tmp_path, qapp):
    session = open_session(folders_db(tmp_path))
    teller = FakeTeller()
    commands = TemplateCommands(lambda: session, lambda: None, QtWidgets.QTextEdit(), teller)
    key = commands.todays_note()
    assert session.store.read_body(key).text in ("", None)
    class ReadOnly:  # the same database, opened where it cannot be written
        read_only = True

        def __getattr__(self, name):
            return getattr(session, name)

    commands.session_of = ReadOnly
    commands.now = lambda: QtCore.QDateTime(QtCore.QDate(2030, 1, 1), QtCore.QTime(8, 0))
    assert commands.todays_note() is None
    assert teller.said("report") == [
        "There is no note for 2030-01-01, and this database cannot be changed."]


def test_the_date_and_time_are_typed_at_the_cursor_as_one_undo_step(commands):
    editor = commands.editor_
    editor.setPlainText("Met ")
    editor.moveCursor(QtGui.QTextCursor.End)
    commands.insert_date_time()
    typed = QtCore.QLocale().toString(commands.now(), QtCore.QLocale.ShortFormat)
    assert editor.toPlainText() == "Met " + typed
    editor.undo()
    assert editor.toPlainText() == "Met "
    editor.setReadOnly(True)
    commands.insert_date_time()
    assert editor.toPlainText() == "Met "


def test_the_window_opens_todays_note_by_ctrl_d_and_types_the_date_by_ctrl_shift_d(
        launch, tmp_path, qtbot):
    window = launch(DBName=str(folders_db(tmp_path)))
    editor = window.ui.editor
    qtbot.waitUntil(lambda: window.note is not None and window.note.title == "Work",
                    timeout=WAIT_MS)
    editor.setFocus()
    qtbot.keyClick(editor, Qt.Key_D, Qt.ControlModifier)
    today = QtCore.QDate.currentDate().toString(Qt.ISODate)
    qtbot.waitUntil(lambda: window.note.title == today, timeout=WAIT_MS)
    assert window.ui.tabMainL.current_key() == window.note.key  # shown in the tree, in Journal
    made = window.note.key
    qtbot.keyClick(editor, Qt.Key_D, Qt.ControlModifier | Qt.ShiftModifier)
    qtbot.waitUntil(lambda: str(QtCore.QDate.currentDate().year()) in editor.toPlainText()
                    or QtCore.QDate.currentDate().toString("yy") in editor.toPlainText(),
                    timeout=WAIT_MS)
    window.navigator.actionBack.trigger()
    assert window.note.title == "Work"
    window.templates.actionTodaysNote.trigger()
    assert window.note.key == made and window.session.store.count() == 4
