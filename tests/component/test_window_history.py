# SPDX-License-Identifier: GPL-3.0-or-later
"""The history window on a real X server (Xvfb), driven as a user would
with pytest-qt: versions with their time and reason, differences marked,
Restore and its undo, Copy to a New Note, a deleted note's history, and a
version whose images are never loaded; the history commands on an open
session: two clicks from the open note; and in the main window: the note
chosen in the list, the versions the session keeps, the trash, the minute
tick."""

import datetime
import os
import subprocess
import sys
import time

import pytest
from PyQt5 import QtCore, QtWidgets

from conftest import FakeTeller, bodies, make_db, open_titled, type_at_end
from test_window import (  # noqa: F401  (launch: the main window's fixture)
    launch, select, type_into, wait_saved, write_outside)
from tessary_app.history.history_commands import HistoryCommands
from tessary_app.history.history_source import NoteHistorySource
from tessary_app.history.history_window import HistoryWindow, plain_text, show_stored
from tessary_app.store import NoteHistory, NoteStore, revisions
from tessary_app.notes.trash_dialog import TrashDialog

HOUR = 3600
SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"


@pytest.fixture
def clock(monkeypatch):
    now = [time.time() - 26 * HOUR]
    monkeypatch.setattr(revisions, "CLOCK", lambda: now[0])
    return now


@pytest.fixture
def edited(tmp_path, clock):
    """A note written yesterday and edited today, and its store."""
    path = make_db(tmp_path / "notes.db", [(1, "Plan", "<p>buy bread and milk</p>"),
                                           (2, "Other", "<p>other</p>")], SCHEMA)
    store, rows, _ = NoteStore.open(str(path))
    key = rows[0].key
    # Yesterday at noon, then today before now, whatever the hour the test
    # runs at (an hour before now is yesterday just after midnight).
    midnight = time.mktime(datetime.date.today().timetuple())
    for text, reason, when in (("<p>buy bread and cheese</p>", "before-editing",
                                midnight - 12 * HOUR),
                               ("<p>buy cheese</p>", "while-editing",
                                (midnight + time.time()) / 2)):
        clock[0] = when
        body = store.read_body(key)
        store.save_body(key, body.token, text, "Plan", keep=reason)
    clock[0] = time.time()
    yield path, store, key
    store.close()


@pytest.fixture
def window(qtbot):
    def make(source):
        shown = HistoryWindow(source)
        qtbot.addWidget(shown)
        shown.show()
        qtbot.waitExposed(shown)
        return shown
    return make


def rows(window):
    model = window.model
    return [model.data(model.index(row)) for row in range(model.rowCount())]


def test_restore_is_two_clicks_away_and_can_be_undone(qtbot, window, edited):
    path, store, key = edited
    shown = window(NoteHistorySource(store, key, title="Plan"))
    assert [row.split("\n")[1] for row in rows(shown)] == ["while editing", "before editing"]
    assert rows(shown)[0].startswith("Today, ") and rows(shown)[1].startswith("Yesterday, ")
    # The newest version is chosen, beside the note as it is now.
    assert shown.version_view.toPlainText() == "buy bread and cheese"
    assert shown.current_view.toPlainText() == "buy cheese"
    assert "line-through" in shown.version_view.toHtml()  # "bread and" was removed

    with qtbot.waitSignal(shown.restored) as restored:
        qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)
    assert restored.args[0].text == "<p>buy bread and cheese</p>"
    assert bodies(path)["Plan"] == "<p>buy bread and cheese</p>"
    assert rows(shown)[0].split("\n")[1] == "before restore"
    assert "restore that one to take this back" in shown.notice.text()

    # The text it replaced is chosen: one more click takes the restore back.
    qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)
    assert bodies(path)["Plan"] == "<p>buy cheese</p>"


def test_any_version_can_be_compared_and_copied_into_a_new_note(qtbot, window, edited):
    path, store, key = edited
    shown = window(NoteHistorySource(store, key, title="Plan"))
    shown.versions.setCurrentIndex(shown.model.index(1))
    assert shown.version_view.toPlainText() == "buy bread and milk"
    assert "#c8f0cc" in shown.current_view.toHtml()  # "cheese" was added
    qtbot.mouseClick(shown.mark, QtCore.Qt.LeftButton)  # the versions as they look
    assert "line-through" not in shown.version_view.toHtml()
    with qtbot.waitSignal(shown.copied) as copied:
        qtbot.mouseClick(shown.copy_button, QtCore.Qt.LeftButton)
    (title,) = [t for t in bodies(path) if t.startswith("Plan (version of ")]
    assert bodies(path)[title] == "<p>buy bread and milk</p>"
    assert store.read_body(copied.args[0]).title == title
    assert bodies(path)["Plan"] == "<p>buy cheese</p>"


def test_a_deleted_notes_history_is_reached_from_the_trash(qtbot, window, edited):
    path, store, key = edited
    trash_id = store.delete_note(key)
    shown = window(NoteHistorySource(store, trash_id=trash_id, title="Plan"))
    assert [row.split("\n")[1] for row in rows(shown)] == [
        "before delete", "while editing", "before editing"]
    assert shown.current_label.text() == "In the trash"
    assert not shown.restore_button.isEnabled() and shown.copy_button.isEnabled()
    assert shown.restore_button.toolTip() == "Restore the note from the trash first."
    qtbot.mouseClick(shown.copy_button, QtCore.Qt.LeftButton)
    assert "Plan" not in bodies(path) and any(t.startswith("Plan (version") for t in bodies(path))


def test_no_history_yet_says_when_versions_are_kept(qtbot, window, tmp_path):
    path = make_db(tmp_path / "new.db", [(1, "Fresh", "<p>x</p>")], SCHEMA)
    store, rows_, _ = NoteStore.open(str(path))
    shown = window(NoteHistorySource(store, rows_[0].key, title="Fresh"))
    assert shown.notice.text().startswith("No earlier version of this note is kept yet.")
    assert not shown.restore_button.isEnabled() and not shown.copy_button.isEnabled()
    store.close()


RELEASE = (
    "import sys, time\n"
    "time.sleep(10)\n"
    "while True:\n"
    "    open(sys.argv[1], 'wb').close()\n"
    "    time.sleep(0.1)\n"
)


def test_images_a_version_names_are_never_loaded(qtbot, window, tmp_path, clock):
    """A version may name a pipe as an image: reading it would wait for a
    writer that never comes."""
    fifo = tmp_path / "image.png"
    os.mkfifo(fifo)
    # Should the window read the pipe, another process lets it go after 10 s
    # (the toolkit keeps this one's threads waiting), so that the test fails
    # instead of waiting for ever.
    writer = subprocess.Popen([sys.executable, "-c", RELEASE, str(fifo)])
    body = f'<p>picture</p><img src="{fifo}" /><img src="file://{fifo}" />'
    path = make_db(tmp_path / "pictures.db", [(1, "Pictures", body)], SCHEMA)
    store, rows_, _ = NoteStore.open(str(path))
    current = store.read_body(rows_[0].key)
    store.save_body(rows_[0].key, current.token, "<p>no picture</p>", "Pictures",
                    keep="before-editing")
    began = time.monotonic()
    shown = window(NoteHistorySource(store, rows_[0].key, title="Pictures"))
    shown.mark.setChecked(False)  # shown formatted, with its images
    QtWidgets.QApplication.processEvents()
    shown.version_view.viewport().repaint()
    took = time.monotonic() - began
    writer.kill()
    writer.wait()
    store.close()
    assert took < 10


# ------------------------------------------------------ on an open session


def open_history(qtbot, action, holder):
    action.trigger()
    qtbot.waitUntil(lambda: holder.findChild(HistoryWindow) is not None, timeout=5000)
    shown = holder.findChild(HistoryWindow)
    qtbot.waitExposed(shown)
    return shown


def reasons_kept(session, key):
    return [(r.reason, NoteHistory(session.store).read(r.revision_id).text)
            for r in NoteHistory(session.store).versions(key)]


def test_the_open_note_is_two_clicks_from_a_restored_version_and_back(open_session, sample_db,
                                                                     qtbot):
    session = open_session(sample_db)
    note = open_titled(session, "Ratatouille")
    holder = QtWidgets.QWidget()
    action = QtWidgets.QAction(holder)
    part = HistoryCommands(lambda: open_session.current, lambda: (note.key, note.title),
                           action, FakeTeller(parent=holder))
    before = note.document.toPlainText()
    original = bodies(sample_db)["Ratatouille"]
    type_at_end(note, " Add basil.")
    session.save_now()
    edited = bodies(sample_db)["Ratatouille"]
    # The first save of a stretch of editing kept the note as it was.
    assert reasons_kept(session, note.key) == [("before-editing", original)]

    shown = open_history(qtbot, action, holder)  # one: Ctrl+Shift+H, the toolbar or the menus
    assert shown.windowTitle() == "History of \u201cRatatouille\u201d - Tessary"
    qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)  # two
    assert bodies(sample_db)["Ratatouille"] == original
    # The note open in the editor shows it, with nothing left to save.
    assert note.document.toPlainText() == before
    assert session.save_state() == "Saved" and not note.modified
    # Restoring the text it replaced takes the restore back: Enter restores
    # it, once.
    assert shown.chosen().reason == "before-restore"
    qtbot.keyClick(shown.versions, QtCore.Qt.Key_Return)
    assert bodies(sample_db)["Ratatouille"] == edited
    assert [r.reason for r in shown.model.revisions] == [
        "before-restore", "before-restore", "before-editing"]
    assert note.document.toPlainText().endswith("Add basil.")
    # A version copied into a new note is indexed, and handed to the window.
    with qtbot.waitSignal(part.note_made) as made:
        qtbot.mouseClick(shown.copy_button, QtCore.Qt.LeftButton)
    assert session.stored_title(made.args[0]).startswith("Ratatouille (version of ")
    shown.close()


# ------------------------------------------------------- in the main window


def test_history_is_of_the_note_chosen_in_the_list(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    shown = open_history(qtbot, window.ui.actionHistory, window)
    assert shown.windowTitle() == "History of \u201cRatatouille\u201d - Tessary"
    shown.close()


def test_a_restore_is_one_step_undo_takes_back_in_the_editor(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    type_into(qtbot, window, " Add basil.")
    wait_saved(qtbot, window)
    edited = window.ui.editor.toPlainText()
    shown = open_history(qtbot, window.ui.actionHistory, window)
    with qtbot.waitSignal(shown.restored):
        qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)
    shown.close()
    restored = window.ui.editor.toPlainText()
    assert not restored.endswith("Add basil.") and window.ui.actionUndo.isEnabled()
    assert window.session.save_state() == "Saved"
    QtWidgets.QApplication.setActiveWindow(window)
    type_into(qtbot, window, " Salt.")
    editor = window.ui.editor
    qtbot.keyClick(editor, QtCore.Qt.Key_Z, QtCore.Qt.ControlModifier)
    assert editor.toPlainText() == restored
    # Undo once more gives back the text the restore replaced, saved as any change.
    qtbot.keyClick(editor, QtCore.Qt.Key_Z, QtCore.Qt.ControlModifier)
    assert editor.toPlainText() == edited
    wait_saved(qtbot, window)
    assert "Add basil." in bodies(sample_db)["Ratatouille"]


def test_versions_kept_as_notes_are_left_replaced_and_resolved(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    type_into(qtbot, window, " Add basil.")
    wait_saved(qtbot, window)
    key, typed = window.current, bodies(sample_db)["Ratatouille"]
    # Leaving the note ends its editing: the version saved last is kept.
    select(window, "Backup script")
    assert reasons_kept(window.session, key)[0] == ("after-editing", typed)

    # Another program replaces the open note, which had no changes here.
    shown_before = bodies(sample_db)["Backup script"]
    write_outside(sample_db, "UPDATE DocObj SET docData = '<p>rewritten</p>'"
                  " WHERE docDisplayName = 'Backup script'")
    window.check_outside_changes()
    qtbot.waitUntil(lambda: window.ui.editor.toPlainText() == "rewritten", timeout=10_000)
    assert reasons_kept(window.session, window.current)[0] == ("replaced-by-other", shown_before)

    # A conflict ended with Keep Theirs keeps the note's text before it.
    type_into(qtbot, window, " mine")
    write_outside(sample_db, "UPDATE DocObj SET docData = '<p>theirs</p>'"
                  " WHERE docDisplayName = 'Backup script'")
    window.save_now()
    qtbot.waitUntil(lambda: bool(window.note.conflicts), timeout=10_000)
    mine = bodies(sample_db)["Backup script"]
    window.keeper.keep_version("theirs")
    assert bodies(sample_db)["Backup script"] == "<p>theirs</p>"
    assert reasons_kept(window.session, window.current)[0] == ("before-conflict", mine)


def test_a_deleted_notes_history_opens_from_the_trash_and_copies_back(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    original = bodies(sample_db)["Ratatouille"]
    window.keeper.trash_note(window.current, "Ratatouille")
    trash = TrashDialog(window, window.keeper)
    qtbot.addWidget(trash)
    trash.show()
    qtbot.mouseClick(trash.history_button, QtCore.Qt.LeftButton)
    shown = trash.findChild(HistoryWindow)
    assert [r.reason for r in shown.model.revisions] == ["before-delete"]
    assert not shown.restore_button.isEnabled()
    with qtbot.waitSignal(shown.copied):
        qtbot.mouseClick(shown.copy_button, QtCore.Qt.LeftButton)
    (title,) = [t for t in bodies(sample_db) if t.startswith("Ratatouille (version of ")]
    assert bodies(sample_db)[title] == original
    assert window.current_title() == title
    shown.close()
    trash.close()


def test_the_minute_tick_keeps_what_editing_left_and_thins_once_a_day(launch, sample_db, qtbot,
                                                                      monkeypatch):
    window = launch(DBName=str(sample_db))
    keeper = window.session.revisions
    now = [1000.0]
    monkeypatch.setattr(keeper, "clock", lambda: now[0])
    keeper.next_thinning = now[0] + 5 * 60
    thinned = []
    monkeypatch.setattr(NoteHistory, "thin", lambda self: thinned.append(now[0]))
    select(window, "Ratatouille")
    type_into(qtbot, window, " Add basil.")
    wait_saved(qtbot, window)
    key, typed = window.current, bodies(sample_db)["Ratatouille"]
    now[0] += 4 * 60
    keeper.tick()
    assert [reason for reason, _ in reasons_kept(window.session, key)] == ["before-editing"]
    assert thinned == []
    now[0] += 60  # five minutes after the last edit: editing has ended
    keeper.tick()
    assert reasons_kept(window.session, key)[0] == ("after-editing", typed)
    assert thinned == [now[0]]
    now[0] += 23 * 3600
    keeper.tick()
    assert len(thinned) == 1


def test_a_plain_text_note_is_shown_and_compared_as_it_is(qapp):
    text = "first line\nsecond <line> & a<b\nthird"
    assert plain_text(text) == text
    view = QtWidgets.QTextEdit()
    show_stored(view, text)
    assert view.toPlainText() == text
    show_stored(view, "<p>a <b>rich</b> note</p>")
    assert view.toPlainText() == "a rich note"
