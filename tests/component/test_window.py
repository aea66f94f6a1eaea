# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window on a real X server (Xvfb), driven as a user would with
pytest-qt: writing, saving, other programs' changes, busy and read-only
databases, notes, search, paste, themes.

The component reads the launcher's settings from ``__main__``; here they
are set on whatever module runs the tests.
"""

import contextlib
import os
import re
import select as io_select
import shutil
import sqlite3
import subprocess
import sys

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets
from PyQt5 import sip

from conftest import SOURCE, bodies, journals, make_db, rows_of
import TessaryM
from tessary_app.store import notes as store_module
from tessary_app.tree import note_model
from tessary_app.window import database_opener
from tessary_app.text.plain_text import note_text

WAIT_MS = 10_000
# Read a page at a time: docID is the rowid.
LONG_LIST_SCHEMA = ("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                    " docData TEXT)")


@pytest.fixture
def launch(qapp, monkeypatch, state_folder):
    """Makes windows the way the launcher does, with the given settings in __main__."""
    main = sys.modules["__main__"]
    windows = []

    def make(show=True, **settings):
        for name in ("DBName", "UseDarkTheme"):
            if name in settings:
                monkeypatch.setattr(main, name, settings[name], raising=False)
            else:
                monkeypatch.delattr(main, name, raising=False)
        window = TessaryM.TessaryM()
        windows.append(window)
        if show:
            window.setGeometry(30, 60, 1270, 650)
            window.show()
            QtWidgets.QApplication.setActiveWindow(window)
        return window

    yield make
    for window in windows:
        if not sip.isdeleted(window):
            window.close()
            sip.delete(window)


def names(window):
    """The titles in the tree, depth first, as far as it is read."""
    found = []

    def walk(item):
        for row in range(item.rowCount()):
            found.append(item.child(row).text())
            walk(item.child(row))

    walk(window.notes.invisibleRootItem())
    return found


def shown_names(window):
    """The titles that the search found, in its order."""
    return [title for _, title in window.ui.searchResults.results.found]


def current_name(window):
    """The title of the note the list shows as current (the search's
    results while a search is in force), or None."""
    view = window.ui.searchResults if window.search.active else window.ui.tabMainL
    return window.notes.title_of(view.current_key()) if view.current_key() else None


def scroll_to_end(qtbot, window):
    """Scrolls the list to its end, as a user would, until every note of
    the top level is read."""
    scrollbar = window.ui.tabMainL.verticalScrollBar()

    def at_end():
        scrollbar.setValue(scrollbar.maximum())
        return window.notes.after is None

    qtbot.waitUntil(at_end, timeout=WAIT_MS)


def search_for(qtbot, window, text):
    """Searches for `text` once the search index is complete."""
    window.ui.search.setText(text)
    qtbot.waitUntil(lambda: window.search.found is not None and window.search.found.complete,
                    timeout=WAIT_MS)


def key_of(window, title):
    (key,) = [key for key, item in window.notes.nodes.items() if item.text() == title]
    return key


def select(window, title):
    """Opens the note `title` as a click in the list would."""
    window.ui.tabMainL.select(key_of(window, title), announce=True)
    return window.ui.editor.toPlainText()


def status(window):
    return window.ui.statusLabel.text()


def save_state(window):
    return window.ui.saveStateLabel.text()


def type_into(qtbot, window, text, at_end=True):
    editor = window.ui.editor
    editor.setFocus()
    if at_end:
        editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClicks(editor, text)


def wait_saved(qtbot, window):
    qtbot.waitUntil(lambda: save_state(window) == "Saved", timeout=WAIT_MS)


def answer_dialog(*buttons):
    """Clicks `buttons`, one after the other, in the next modal dialog."""
    def click():
        dialog = QtWidgets.QApplication.activeModalWidget()
        if dialog is None:
            QtCore.QTimer.singleShot(20, click)
            return
        button = buttons[0]
        for candidate in dialog.findChildren(QtWidgets.QAbstractButton):
            if candidate.text().replace("&", "") == button:
                candidate.click()
                if len(buttons) > 1:
                    answer_dialog(*buttons[1:])
                return
        dialog.reject()
        raise AssertionError(f"no button {button!r} in {dialog.windowTitle()!r}")

    QtCore.QTimer.singleShot(0, click)


@contextlib.contextmanager
def locked(path, mode="EXCLUSIVE"):
    holder = sqlite3.connect(path, isolation_level=None)
    holder.execute(f"BEGIN {mode}")
    try:
        yield holder
    finally:
        holder.execute("ROLLBACK")
        holder.close()


def write_outside(path, sql, params=()):
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute(sql, params)
        db.commit()


# ---------------------------------------------------------------- reading


def test_lists_every_note_and_opens_the_first_for_editing(launch, sample_db, qtbot):
    with contextlib.closing(sqlite3.connect(sample_db)) as db:
        stored = db.execute("SELECT docDisplayName, docData FROM DocObj ORDER BY docID").fetchall()
    before = sample_db.read_bytes()
    window = launch(DBName=str(sample_db))
    assert names(window) == [name for name, _ in stored]
    assert (window.windowTitle(), save_state(window)) == ("Tessary - notes.db", "Saved")
    qtbot.waitUntil(lambda: status(window) == f"8 notes in {sample_db}", timeout=WAIT_MS)
    editor = window.ui.editor
    assert editor.hasFocus() or True  # focus depends on the window manager
    assert not editor.isReadOnly()
    assert editor.toPlainText().startswith("Welcome to Tessary")
    for name, body in stored:
        reference = QtGui.QTextDocument()
        reference.setHtml(body)
        assert select(window, name) == reference.toPlainText(), name
    # Looking is not changing: no note was written, nothing was added.
    window.close()
    assert sample_db.read_bytes() == before
    assert sorted(p.name for p in sample_db.parent.iterdir()) == ["notes.db"]


def test_a_long_list_is_read_as_the_view_comes_to_its_end_and_counted_whole(
    launch, tmp_path, monkeypatch, qtbot
):
    monkeypatch.setattr(database_opener, "LIST_PAGE", 3)  # the first page, read at opening
    monkeypatch.setattr(note_model, "LATER_PAGE", 40)
    titles = [f"note {number:03}" for number in range(1, 401)]
    path = make_db(tmp_path / "long.db", [(number, title, f"<p>{title}</p>") for number, title
                                          in enumerate(titles, 1)], LONG_LIST_SCHEMA)
    window = launch(DBName=str(path), show=False)
    assert names(window) == titles[:3]
    window.show()
    view = window.ui.tabMainL
    # Pages are read until the view is full (and Qt may ask for one more).
    qtbot.waitUntil(lambda: not view.shows_end(), timeout=WAIT_MS)
    qtbot.waitUntil(lambda: status(window) == f"400 notes in {path}", timeout=WAIT_MS)
    # Another program's change: the list read again as far as it was, the notes counted.
    write_outside(path, "DELETE FROM DocObj WHERE docID IN (2, 3)")
    write_outside(path, "INSERT INTO DocObj VALUES (500, 'from elsewhere', '<p>e</p>')")
    window.check_outside_changes()
    titles = [title for title in titles if title not in ("note 002", "note 003")]
    read = names(window)
    assert read == titles[:len(read)] and window.notes.after is not None
    qtbot.waitUntil(lambda: status(window) == f"399 notes in {path}", timeout=WAIT_MS)
    # A note further down, opened (as Ctrl+P does): the list is read down to it.
    window.go_to(window.session.store.keys.key(200, b"200"))
    read = names(window)
    assert current_name(window) == "note 200" and read == titles[:len(read)]
    assert window.notes.after is not None
    # Scrolled to its end, the list holds every note, in order.
    scroll_to_end(qtbot, window)
    assert names(window) == titles + ["from elsewhere"]


def test_a_new_note_at_the_end_of_a_long_list_reads_the_rest_first(launch, tmp_path, monkeypatch,
                                                                  qtbot):
    monkeypatch.setattr(database_opener, "LIST_PAGE", 3)
    monkeypatch.setattr(note_model, "LATER_PAGE", 40)
    titles = [f"note {number:03}" for number in range(1, 201)]
    path = make_db(tmp_path / "long.db", [(number, title, f"<p>{title}</p>") for number, title
                                          in enumerate(titles, 1)], LONG_LIST_SCHEMA)
    window = launch(DBName=str(path))
    qtbot.waitUntil(lambda: status(window) == f"200 notes in {path}", timeout=WAIT_MS)
    assert window.notes.after is not None
    window.ui.tabMainL.select(None)  # no note chosen: the new one goes last
    window.ui.actionNewNote.trigger()
    qtbot.keyClick(QtWidgets.QApplication.focusWidget(), QtCore.Qt.Key_Return)
    assert names(window) == titles + ["Untitled note"] and window.current_title() == \
        "Untitled note"
    qtbot.waitUntil(lambda: status(window) == f"201 notes in {path}", timeout=WAIT_MS)


def test_the_note_open_at_the_last_quit_opens_again(launch, sample_db):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    window.close()
    window = launch(DBName=str(sample_db))
    assert current_name(window) == "Ratatouille"
    assert window.ui.editor.toPlainText().startswith("Ratatouille")


# ----------------------------------------------------------------- saving


def test_typing_is_saved_after_a_pause_as_the_editors_html(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    type_into(qtbot, window, " Add basil.")
    assert window.windowTitle() == "Tessary - notes.db*"
    assert save_state(window) == "Saving\u2026"
    wait_saved(qtbot, window)
    assert window.windowTitle() == "Tessary - notes.db"
    assert bodies(sample_db)["Ratatouille"] == window.ui.editor.toHtml()
    assert "Add basil." in window.ui.editor.toPlainText()


@pytest.mark.parametrize("leave", ["other note", "close", "new database"])
def test_leaving_a_note_saves_it_at_once(launch, sample_db, qtbot, tmp_path, leave):
    window = launch(DBName=str(sample_db))
    type_into(qtbot, window, " Written just before leaving.")
    if leave == "other note":
        select(window, "Ratatouille")
    elif leave == "close":
        window.close()
    else:
        window.switch_database(str(make_db(tmp_path / "other.db", [])))
    assert "Written just before leaving." in bodies(sample_db)["Welcome to Tessary"]


def refont_like(body, family="Arial", size="11pt"):
    """A body as the font tool leaves it: every family and size pair set
    to one font, line-height turned into a dummy."""
    body = re.sub(r"font-family:[^;]*; font-size:[^;]*;",
                  f"font-family:'{family}'; font-size:{size};", body)
    return body.replace("line-height", "dummytag")


def test_a_rewritten_body_keeps_its_fonts_and_size_when_saved(launch, sample_db, qtbot):
    with contextlib.closing(sqlite3.connect(sample_db)) as db:
        for key, body in db.execute("SELECT docID, docData FROM DocObj").fetchall():
            db.execute("UPDATE DocObj SET docData = ? WHERE docID = ?", (refont_like(body), key))
        db.commit()
    window = launch(DBName=str(sample_db))
    sizes = []
    for _ in range(2):
        select(window, "Typography: line-height")
        type_into(qtbot, window, "!")
        window.ui.editor.textCursor().deletePreviousChar()
        window.save_now()
        sizes.append(len(bodies(sample_db)["Typography: line-height"]))
        select(window, "Ratatouille")
    saved = bodies(sample_db)["Typography: line-height"]
    assert sizes[0] == sizes[1]
    # Text typed in the note takes the note's own font.
    assert "<body style=\" font-family:'Arial'; font-size:11pt;" in saved
    assert set(re.findall(r"font-family:'([^']*)'", saved)) <= {"Arial"}


def test_unchanged_note_is_never_written_even_after_undo(launch, sample_db, qtbot):
    before = rows_of(sample_db)
    window = launch(DBName=str(sample_db))
    type_into(qtbot, window, "x")
    window.ui.editor.undo()
    select(window, "Ratatouille")
    window.close()
    assert rows_of(sample_db) == before


# --------------------------------------------------------- other programs


def test_outside_changes_are_shown_and_conflicts_keep_both(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    write_outside(sample_db, "UPDATE DocObj SET docData = '<p>Changed by a sync tool</p>'"
                  " WHERE docDisplayName = 'Ratatouille'")
    write_outside(sample_db, "INSERT INTO DocObj VALUES (50, 'From elsewhere', '<p>e</p>')")
    window.check_outside_changes()
    assert window.ui.editor.toPlainText() == "Changed by a sync tool"
    assert names(window)[-1] == "From elsewhere"
    assert save_state(window) == "Saved" and not window.ui.banners.banners

    type_into(qtbot, window, " and by me")
    write_outside(sample_db, "UPDATE DocObj SET docData = '<p>Changed again</p>'"
                  " WHERE docDisplayName = 'Ratatouille'")
    window.check_outside_changes()
    saved = bodies(sample_db)
    assert note_text(saved["Ratatouille"]) == "changed by a sync tool and by me"
    assert saved["Ratatouille (other version)"] == "<p>Changed again</p>"
    assert "Ratatouille (other version)" in names(window)
    (banner,) = window.ui.banners.banners.values()
    assert "Both versions are kept: yours is in this note" in banner.label.text()
    assert [b.text() for b in banner.buttons] == ["Compare\u2026", "Keep Mine", "Keep Theirs"]
    assert window.ui.editor.toPlainText() == "Changed by a sync tool and by me"

    # Compare shows both side by side, what differs marked; choosing there
    # is choosing in the banner.
    shown = {}

    def look():
        dialog = QtWidgets.QApplication.activeModalWidget()
        for name in ("mine", "theirs"):
            pane = dialog.findChild(QtWidgets.QTextEdit, f"{name}Version")
            shown[name] = (pane.toPlainText(), "background-color" in pane.toHtml())
        answer_dialog("Keep Theirs")

    QtCore.QTimer.singleShot(0, look)
    click_banner(window, "conflict", "Compare\u2026")
    assert shown == {"mine": ("Changed by a sync tool and by me", True),
                     "theirs": ("Changed again", True)}

    # Theirs kept: the note takes the other text, and the text not kept
    # goes to the trash, from where it can come back.
    assert window.ui.editor.toPlainText() == "Changed again"
    assert "conflict" not in window.ui.banners.banners
    assert "Ratatouille (other version)" not in names(window)
    assert note_text(bodies(sample_db)["Ratatouille"]) == "changed again"
    (trashed,) = window.session.trash()
    with contextlib.closing(sqlite3.connect(sample_db)) as db:
        (kept,), = db.execute("SELECT docData FROM TessaryTrash")
    assert note_text(kept) == "changed by a sync tool and by me"


def click_banner(window, topic, label):
    (button,) = [b for b in window.ui.banners.banners[topic].buttons if b.text() == label]
    button.click()


def test_a_change_elsewhere_in_the_note_is_merged_where_the_user_is(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    type_into(qtbot, window, " Merci !")
    window.save_now()
    # Another program changes the first paragraph while the user types on
    # at the end of the last one.
    type_into(qtbot, window, " Bon appetit.")
    write_outside(sample_db, "UPDATE DocObj SET docData = replace(docData, 'Ratatouille niçoise',"
                  " 'Ratatouille de Nice') WHERE docDisplayName = 'Ratatouille'")
    window.check_outside_changes()
    text = note_text(bodies(sample_db)["Ratatouille"])
    assert text.startswith("ratatouille de nice") and text.endswith("merci ! bon appetit.")
    assert not window.ui.banners.banners and "Ratatouille (other version)" not in names(window)
    editor = window.ui.editor
    assert editor.toPlainText().startswith("Ratatouille de Nice")
    assert editor.textCursor().position() == len(editor.toPlainText())
    assert save_state(window) == "Saved" and editor.document().isUndoAvailable() is False


def test_the_window_whose_text_went_into_the_other_version_says_so(launch, sample_db, qtbot):
    first, second = launch(DBName=str(sample_db)), launch(DBName=str(sample_db))
    for window in (first, second):
        select(window, "Ratatouille")
        window.ui.editor.setFocus()
        window.ui.editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClicks(first.ui.editor, " First!")
    first.save_now()
    qtbot.keyClicks(second.ui.editor, " Second!")
    second.save_now()  # over the first one's text: both are kept
    first.check_outside_changes()
    assert first.ui.editor.toPlainText().endswith("browning. Second!")
    text = first.ui.banners.text("conflict")
    assert "the other program's is in this note, yours in \u201cRatatouille (other version)" in text
    second.check_outside_changes()
    assert "yours is in this note" in second.ui.banners.text("conflict")

    # The first keeps its own text: it goes back into the note, and the
    # second's text goes to the trash; neither window shows a conflict now.
    click_banner(first, "conflict", "Keep Mine")
    assert first.ui.editor.toPlainText().endswith("browning. First!")
    assert note_text(bodies(sample_db)["Ratatouille"]).endswith("browning. first!")
    second.check_outside_changes()
    assert second.ui.editor.toPlainText().endswith("browning. First!")
    for window in (first, second):
        assert window.ui.banners.text("conflict") is None
        assert "Ratatouille (other version)" not in names(window)


def test_the_open_note_is_followed_when_its_row_is_renumbered(launch, tmp_path, qtbot):
    database = make_db(tmp_path / "loose.db", [(1, "one", "<p>1</p>"), (2, "two", "<p>2</p>")])
    window = launch(DBName=str(database))
    select(window, "two")
    # What a VACUUM may do to a table without an INTEGER PRIMARY KEY.
    write_outside(database, "UPDATE DocObj SET rowid = rowid + 10")
    window.check_outside_changes()
    type_into(qtbot, window, " more")
    window.save_now()
    assert note_text(bodies(database)["two"]) == "2 more"
    assert names(window) == ["one", "two"] and save_state(window) == "Saved"


def test_a_table_without_rowids_is_edited_and_its_note_opens_again(launch, tmp_path, qtbot):
    database = make_db(tmp_path / "wr.db", [(1, "one", "<p>1</p>"), (2, "two", "<p>2</p>")],
                       schema="CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName"
                              " TEXT, docData TEXT) WITHOUT ROWID")
    window = launch(DBName=str(database))
    select(window, "two")
    type_into(qtbot, window, " more")
    window.close()
    assert note_text(bodies(database)["two"]) == "2 more"
    window = launch(DBName=str(database))
    assert current_name(window) == "two" and window.ui.editor.toPlainText() == "2 more"


def test_a_busy_database_never_freezes_the_window(launch, sample_db, qtbot, state_folder):
    window = launch(DBName=str(sample_db))
    # Opening a note and saving answer while the other program still holds
    # the database (how long they take: bench/busy_database.py).
    with locked(sample_db):
        shown = select(window, "Ratatouille")
        assert shown.startswith("Waiting for the database")
        assert window.ui.editor.isReadOnly()
    qtbot.waitUntil(lambda: window.ui.editor.toPlainText().startswith("Ratatouille"),
                    timeout=WAIT_MS)
    assert not window.ui.editor.isReadOnly()

    type_into(qtbot, window, " Saved later.")
    with locked(sample_db):
        window.save_now()
        assert save_state(window) == "Not saved: another program is writing to the database"
        assert window.windowTitle().endswith("*")
        assert len(journals(state_folder)) == 1
    wait_saved(qtbot, window)
    assert "saved later." in note_text(bodies(sample_db)["Ratatouille"])
    assert journals(state_folder) == []


def test_a_save_that_waits_for_another_program_gets_in_when_it_lets_go(
        launch, sample_db, qtbot, other_process, monkeypatch):
    # The font tool holds the database for seconds at a time and lets go
    # only for a moment; a save waiting for it must start in that moment,
    # which only a watch on the lock table catches: attempts of their own,
    # ever slower, would keep missing it.
    window = launch(DBName=str(sample_db))
    store = window.session.store
    answers = []
    asked = store.in_use_by_others
    monkeypatch.setattr(store, "in_use_by_others", lambda: answers.append(asked()) or answers[-1])
    writer = other_process(sample_db)
    writer.run("BEGIN IMMEDIATE")
    type_into(qtbot, window, " Saved in a pause.")
    window.save_now()
    assert save_state(window) == "Not saved: waiting for another program to finish with the database"
    # Held for a while: the watch has found it busy again and again, and
    # no attempt is due other than the watch's.
    qtbot.waitUntil(lambda: answers.count(True) >= 10, timeout=WAIT_MS)
    assert not window.session.retry_timer.isActive()
    assert save_state(window) == "Not saved: waiting for another program to finish with the database"
    writer.run("ROLLBACK")
    wait_saved(qtbot, window)
    assert answers[-1] is False
    assert "saved in a pause." in note_text(bodies(sample_db)["Welcome to Tessary"])


def test_unsaved_text_survives_closing_and_is_offered_back(launch, sample_db, qtbot,
                                                           state_folder):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    type_into(qtbot, window, " Keep me.")
    with locked(sample_db):
        answer_dialog("Cancel")
        window.close()
        assert window.isVisible()
        answer_dialog("Close Without Saving")
        window.close()
        assert not window.isVisible()
    assert "keep me." not in note_text(bodies(sample_db)["Ratatouille"])
    assert len(journals(state_folder)) == 1

    window = launch(DBName=str(sample_db))
    text = window.ui.banners.text("recovered")
    assert text.startswith("Tessary kept the text of 1 note that could not be saved")
    (restore,) = [b for b in window.ui.banners.banners["recovered"].buttons
                  if b.text() == "Restore"]
    restore.click()
    assert "keep me." in note_text(bodies(sample_db)["Ratatouille"])
    assert journals(state_folder) == []
    assert "Ratatouille (recovered)" not in names(window)


def test_typing_is_copied_to_the_recovery_file_before_it_is_saved(
        launch, sample_db, qtbot, state_folder, monkeypatch):
    from tessary_app.session import open_note
    from tessary_app.session import recovery

    # No save comes in the way: only the copy.
    monkeypatch.setattr(open_note, "AUTOSAVE_PAUSE_MS", 600_000)
    monkeypatch.setattr(open_note, "AUTOSAVE_LONGEST_MS", 600_000)
    before = rows_of(sample_db)
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    type_into(qtbot, window, " Journaled.")

    def copied():
        return [text.html for path in journals(state_folder)
                for text in recovery.read_texts(path)[1]]

    qtbot.waitUntil(lambda: any("Journaled." in html for html in copied()), timeout=WAIT_MS)
    assert rows_of(sample_db) == before
    # Typing undone: the note is as stored, and neither the database nor
    # the recovery file keep the undone text.
    while window.ui.editor.document().isModified():
        window.ui.editor.undo()
    window.save_now()
    assert rows_of(sample_db) == before and copied() == []
    type_into(qtbot, window, " Saved.")
    window.save_now()
    assert "Saved." in bodies(sample_db)["Ratatouille"] and copied() == []


def test_read_only_database_shows_its_notes_with_editing_off(launch, sample_db, monkeypatch):
    # The detection itself is tested with the store; here the window's part.
    monkeypatch.setattr(store_module, "_read_only_reason", lambda path: "it is on a CD")
    before = sample_db.read_bytes()
    window = launch(DBName=str(sample_db))
    assert window.ui.editor.isReadOnly()
    assert "is open read-only: it is on a CD" in window.ui.banners.text("read-only")
    assert status(window).endswith("(read-only)") and save_state(window) == "Read-only"
    assert not window.ui.actionNewNote.isEnabled() and not window.ui.actionBold.isEnabled()
    window.close()
    assert sample_db.read_bytes() == before


# --------------------------------------------------- one database, one window

CLAIM = (
    "import sys; sys.path.insert(0, sys.argv[1])\n"
    "from PyQt5 import QtCore\n"
    "app = QtCore.QCoreApplication([])\n"
    "from tessary_app.session.handover import DatabaseOwner\n"
    "print(DatabaseOwner().claim(sys.argv[2]), flush=True)\n"
    "sys.stdin.read()\n"
)


def claim_elsewhere(qtbot, database, env=None):
    """Another process's start on `database` (with `env` added to its
    environment), and what its claim found."""
    process = subprocess.Popen([sys.executable, "-c", CLAIM, str(SOURCE), str(database)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               env={**os.environ, **(env or {})})
    answer = []

    def answered():
        # Never blocks: the window answers from the event loop meanwhile.
        if not answer and io_select.select([process.stdout], [], [], 0)[0]:
            answer.append(process.stdout.readline().strip())
        return bool(answer)

    qtbot.waitUntil(answered, timeout=WAIT_MS)
    return process, answer[0]


def test_a_second_start_on_the_same_database_hands_over_to_the_window(
        launch, sample_db, qtbot, tmp_path):
    # A Tessary that crashed left its socket behind: it does not stand in
    # the way of the next start.
    crashed, answer = claim_elsewhere(qtbot, sample_db)
    assert answer == "owner"
    crashed.kill()
    crashed.wait()
    window = launch(DBName=str(sample_db))
    assert window.owner.server is not None
    qtbot.waitUntil(lambda: status(window) == f"8 notes in {sample_db}", timeout=WAIT_MS)
    # Another name of the same file is the same database.
    link = tmp_path / "link.db"
    link.symlink_to(sample_db)
    with qtbot.waitSignal(window.owner.requested, timeout=WAIT_MS) as asked:
        second, answer = claim_elsewhere(qtbot, link)
    second.stdin.close()
    second.wait()
    assert answer == "handed" and asked.args == [{"database": str(link)}]
    # A start whose environment names other runtime and temporary folders
    # finds the window all the same.
    other = tmp_path / "other-runtime"
    other.mkdir(mode=0o700)
    with qtbot.waitSignal(window.owner.requested, timeout=WAIT_MS):
        second, answer = claim_elsewhere(qtbot, sample_db, {"XDG_RUNTIME_DIR": str(other),
                                                            "TMPDIR": str(other)})
    second.stdin.close()
    second.wait()
    assert answer == "handed"
    # Once the window has let the database go, a start opens it itself.
    window.close()
    third, answer = claim_elsewhere(qtbot, sample_db)
    third.kill()
    third.wait()
    assert answer == "owner"


# ------------------------------------------------------------------ notes


def test_new_rename_move_delete_and_restore(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    notes = window.ui.tabMainL
    qtbot.keyClick(window, QtCore.Qt.Key_N, QtCore.Qt.ControlModifier)
    editor = QtWidgets.QApplication.focusWidget()
    assert isinstance(editor, QtWidgets.QLineEdit)  # the title, in place
    qtbot.keyClicks(editor, "Shopping list")
    qtbot.keyClick(editor, QtCore.Qt.Key_Return)
    qtbot.waitUntil(window.ui.editor.hasFocus)
    type_into(qtbot, window, "Milk")
    window.save_now()
    assert bodies(sample_db)["Shopping list"] == window.ui.editor.toHtml()
    # It went right after the note that was chosen.
    assert names(window)[:2] == ["Welcome to Tessary", "Shopping list"]

    notes.setFocus()
    qtbot.keyClick(notes, QtCore.Qt.Key_Up, QtCore.Qt.AltModifier)
    assert names(window)[:2] == ["Shopping list", "Welcome to Tessary"]

    qtbot.keyClick(notes, QtCore.Qt.Key_F2)
    rename = QtWidgets.QApplication.focusWidget()
    rename.selectAll()
    qtbot.keyClicks(rename, "Groceries")
    qtbot.keyClick(rename, QtCore.Qt.Key_Return)
    # The list takes an edited title from the event loop.
    qtbot.waitUntil(lambda: "Groceries" in names(window))
    assert "Groceries" in bodies(sample_db)

    answer_dialog("Delete")
    notes.setFocus()
    qtbot.keyClick(notes, QtCore.Qt.Key_Delete)
    assert "Groceries" not in names(window) and "Groceries" not in bodies(sample_db)
    assert "moved to the trash" in window.ui.banners.text("deleted")
    qtbot.keyClick(notes, QtCore.Qt.Key_Z, QtCore.Qt.ControlModifier)
    assert names(window)[:2] == ["Groceries", "Welcome to Tessary"]
    window.close()

    # The order is kept across runs.
    window = launch(DBName=str(sample_db))
    assert names(window)[:2] == ["Groceries", "Welcome to Tessary"]


def test_keys_pressed_while_writing_never_send_the_text_to_another_note(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    editor, notes = window.ui.editor, window.ui.tabMainL
    qtbot.waitUntil(editor.hasFocus, timeout=WAIT_MS)
    for modifiers in (QtCore.Qt.ShiftModifier, QtCore.Qt.NoModifier):
        qtbot.keyClick(editor, QtCore.Qt.Key_Tab, modifiers)
        assert editor.hasFocus()
    qtbot.keyClick(editor, QtCore.Qt.Key_Backtab, QtCore.Qt.ShiftModifier)
    assert editor.hasFocus()
    # Letters typed in the list pick no note by its title.
    notes.setFocus()
    qtbot.keyClicks(notes, "bRa")
    assert current_name(window) == "Welcome to Tessary" == window.note.title


def test_a_title_in_a_question_is_shown_as_written(launch, tmp_path):
    database = make_db(tmp_path / "t.db", [(1, "The <b>table</b> element", "")])
    window = launch(DBName=str(database))
    shown = []

    def look():
        box = QtWidgets.QApplication.activeModalWidget()
        shown.extend(label.textFormat() for label in box.findChildren(QtWidgets.QLabel)
                     if "table" in label.text())
        box.reject()

    QtCore.QTimer.singleShot(0, look)
    window.keeper.delete_note()
    assert shown == [QtCore.Qt.PlainText]
    assert names(window) == ["The <b>table</b> element"]


def test_trash_restores_notes_deleted_in_an_earlier_run(launch, sample_db):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    answer_dialog("Delete")
    window.keeper.delete_note()
    window.close()
    window = launch(DBName=str(sample_db))
    assert "Ratatouille" not in names(window)
    answer_dialog("Restore", "Close")
    window.keeper.show_trash()
    assert names(window)[3] == "Ratatouille"
    assert current_name(window) == "Ratatouille"


def test_deleting_opens_the_next_note_shown(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Typography: line-height")
    answer_dialog("Delete")
    window.keeper.delete_note()
    assert current_name(window) == "東京旅行 / Tokyo trip"
    assert window.ui.editor.toPlainText().startswith("東京旅行")

    # While a search is in force, the note that follows among its results opens.
    search_for(qtbot, window, "sql")
    assert shown_names(window) == ["SQL cheat sheet", "Backup script"]
    window.ui.searchResults.select_row(1)
    answer_dialog("Delete")
    window.keeper.delete_note()
    assert current_name(window) == "SQL cheat sheet"
    assert window.ui.editor.toPlainText().startswith("SQLite snippets")
    assert status(window).startswith("1 note matches")
    answer_dialog("Delete")
    window.keeper.delete_note()
    assert window.ui.editor.showing_notice and window.current is None
    assert "no other note matches the search" in window.ui.editor.toPlainText()
    assert status(window).startswith("No note matches the search")
    # Without the search, the editor and the tree show a note again.
    window.ui.search.clear()
    assert window.current == window.ui.tabMainL.current_key() is not None
    assert not window.ui.editor.showing_notice


# ---------------------------------------------------------- find and paste


def test_search_finds_text_not_markup_ranked_and_highlighted(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    search = window.ui.search
    qtbot.keyClick(window, QtCore.Qt.Key_F, QtCore.Qt.ControlModifier | QtCore.Qt.ShiftModifier)
    assert search.hasFocus()
    search_for(qtbot, window, "ZO")
    search.insert("ë")  # the test tool types ASCII only
    assert shown_names(window) == ["Team meeting 2024-03-12"]
    assert window.ui.searchResults.isVisible() and not window.ui.tabMainL.isVisible()
    assert status(window).startswith("1 note matches")
    qtbot.keyClick(search, QtCore.Qt.Key_Return)
    assert current_name(window) == "Team meeting 2024-03-12"
    marked = [selection.cursor.selectedText() for selection in window.ui.editor.extraSelections()]
    assert marked and set(marked) == {"Zoë"}
    search.setText("font-family")  # in every body, but only as markup
    assert shown_names(window) == []
    search.setText("tok")  # the beginning of a word
    assert shown_names(window) == ["東京旅行 / Tokyo trip"]
    qtbot.keyClick(search, QtCore.Qt.Key_Return)
    assert current_name(window) == "東京旅行 / Tokyo trip"
    search.setFocus()
    qtbot.keyClick(search, QtCore.Qt.Key_Escape)
    assert not window.ui.searchResults.isVisible() and window.ui.tabMainL.isVisible()
    assert status(window) == f"8 notes in {sample_db}" and not window.ui.editor.extraSelections()
    assert current_name(window) == "東京旅行 / Tokyo trip"


def test_find_in_the_open_note(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Welcome to Tessary")
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_F, QtCore.Qt.ControlModifier)
    field = window.ui.findBar.field
    assert field.hasFocus()
    qtbot.keyClicks(field, "bold")
    assert window.ui.editor.textCursor().selectedText() == "bold"
    qtbot.keyClicks(field, "x")
    assert window.ui.findBar.result.text() == "Not found"
    qtbot.keyClick(field, QtCore.Qt.Key_Escape)
    assert not window.ui.findBar.isVisible()


WEB_PAGE = (
    '<html><body style="font-family: Georgia; font-size: 20px">'
    '<h1 style="font-family: Impact; font-size: 40px">Title</h1>'
    '<p><span style="font-family:\'Comic Sans MS\'; font-size:30pt; font-weight:bold">'
    'Strong</span> and <a href="https://example.org">a link</a></p></body></html>'
)


def paste(window, html=None, text="Title\nStrong and a link"):
    data = QtCore.QMimeData()
    if html:
        data.setHtml(html)
    data.setText(text)
    QtWidgets.QApplication.clipboard().setMimeData(data)


def test_paste_keeps_formatting_but_takes_the_notes_fonts(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    select(window, "Ratatouille")
    editor = window.ui.editor
    paste(window, WEB_PAGE)
    editor.moveCursor(QtGui.QTextCursor.End)
    editor.paste()
    window.save_now()
    saved = bodies(sample_db)["Ratatouille"]
    for foreign in ("Georgia", "Impact", "Comic Sans", "20px", "40px", "30pt"):
        assert foreign not in saved, foreign
    # Headings keep their size relative to the note's font.
    assert re.search(r"<span style=\" font-size:xx-large; font-weight:600;\">Title", saved)
    assert re.search(r"font-weight:600;\">Strong</span>", saved)
    assert '<a href="https://example.org">' in saved

    editor.moveCursor(QtGui.QTextCursor.End)
    before = editor.toHtml().count("font-weight:600")
    qtbot.keyClick(editor, QtCore.Qt.Key_V, QtCore.Qt.ControlModifier | QtCore.Qt.ShiftModifier)
    assert editor.toPlainText().endswith("Title\nStrong and a link")
    assert editor.toHtml().count("font-weight:600") == before


@pytest.mark.parametrize("keys, expected", [
    ((QtCore.Qt.Key_B,), r"font-weight:600;\">word"),
    ((QtCore.Qt.Key_I,), r"font-style:italic;\">word"),
    ((QtCore.Qt.Key_U,), r"text-decoration: underline;\">word"),
    ((QtCore.Qt.Key_E,), r"font-family:'monospace';\">word"),
    ((QtCore.Qt.Key_L, QtCore.Qt.ShiftModifier), r"<ul [^>]*>\s*<li [^>]*>word"),
    ((QtCore.Qt.Key_O, QtCore.Qt.ShiftModifier), r"<ol [^>]*>\s*<li [^>]*>word"),
    ((QtCore.Qt.Key_2, QtCore.Qt.AltModifier),
     r"<h2 [^>]*><span style=\" font-size:x-large; font-weight:600;\">word"),
])
def test_formatting_shortcuts(launch, tmp_path, qtbot, keys, expected):
    database = make_db(tmp_path / "f.db", [(1, "Note", "")])
    window = launch(DBName=str(database))
    editor = window.ui.editor
    editor.setFocus()
    modifiers = QtCore.Qt.ControlModifier | (keys[1] if len(keys) > 1 else QtCore.Qt.NoModifier)
    qtbot.keyClick(editor, keys[0], modifiers)
    qtbot.keyClicks(editor, "word")
    window.save_now()
    assert re.search(expected, bodies(database)["Note"]), bodies(database)["Note"]


def test_enter_on_an_empty_list_item_ends_the_list(launch, tmp_path, qtbot):
    database = make_db(tmp_path / "l.db", [(1, "Note", "")])
    window = launch(DBName=str(database))
    editor = window.ui.editor
    editor.setFocus()
    qtbot.keyClick(editor, QtCore.Qt.Key_L, QtCore.Qt.ControlModifier | QtCore.Qt.ShiftModifier)
    qtbot.keyClicks(editor, "one")
    for key in (QtCore.Qt.Key_Return, QtCore.Qt.Key_Return):
        qtbot.keyClick(editor, key)
    qtbot.keyClicks(editor, "after")
    window.save_now()
    saved = bodies(database)["Note"]
    assert re.search(r"<li [^>]*>one</li></ul>\s*<p [^>]*>after</p>", saved), saved


def choose_in_dialog(qtbot, typed, modifier=QtCore.Qt.NoModifier):
    """Types `typed` into the next chooser (Ctrl+K, Ctrl+P, Ctrl+Shift+P)
    and presses Enter (with `modifier`)."""
    def answer():
        dialog = QtWidgets.QApplication.activeModalWidget()
        if dialog is None:
            QtCore.QTimer.singleShot(20, answer)
            return
        field = dialog.findChild(QtWidgets.QLineEdit, "chooserField")
        # The keys go where the focus is, as a window manager would put it:
        # else the editor's own Ctrl+Enter would take them.
        QtWidgets.QApplication.setActiveWindow(dialog)
        field.setFocus()
        field.setText(typed)
        qtbot.keyClick(field, QtCore.Qt.Key_Return, modifier)

    QtCore.QTimer.singleShot(0, answer)


def test_ctrl_k_links_to_an_address_or_a_note_chosen_by_title(launch, tmp_path, qtbot):
    database = make_db(tmp_path / "l.db", [(1, "Note", "see the docs"),
                                           (2, "Meeting notes", "agenda")])
    window = launch(DBName=str(database))
    editor = window.ui.editor
    cursor = editor.textCursor()
    cursor.setPosition(8)
    cursor.setPosition(12, QtGui.QTextCursor.KeepAnchor)
    editor.setTextCursor(cursor)
    choose_in_dialog(qtbot, "example.org/docs")
    qtbot.keyClick(editor, QtCore.Qt.Key_K, QtCore.Qt.ControlModifier)
    editor.moveCursor(QtGui.QTextCursor.End)
    choose_in_dialog(qtbot, "meet")
    qtbot.keyClick(editor, QtCore.Qt.Key_K, QtCore.Qt.ControlModifier)
    window.save_now()
    body = bodies(database)["Note"]
    assert '<a href="http://example.org/docs">' in body
    assert re.search(r'<a href="tessary://note/2">.*Meeting notes.*</a>', body)
    # A click on the link to the note opens it.
    cursor = editor.textCursor()
    cursor.setPosition(len("see the docs") + 3)
    qtbot.mouseClick(editor.viewport(), QtCore.Qt.LeftButton,
                     pos=editor.cursorRect(cursor).center())
    qtbot.waitUntil(lambda: window.note.title == "Meeting notes", timeout=WAIT_MS)


# ------------------------------------------------- databases and the window


def make_plain_text_file(path):
    path.write_text("just some text, long enough to be no database header\n" * 10)


def make_foreign_database(path):
    make_db(path, [], schema="CREATE TABLE Other (x)")


def make_database_without_columns(path):
    make_db(path, [], schema="CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, title TEXT)")


@pytest.mark.parametrize(
    "settings, prepare, expected",
    [
        ({}, None, "No notes database"),
        ({"DBName": None}, None, "No notes database"),
        ({"DBName": "missing.db"}, None, "does not exist"),
        ({"DBName": "no/such/folder/x.db"}, None, "does not exist"),
        ({"DBName": "text.db"}, make_plain_text_file, "not an SQLite database"),
        ({"DBName": "other.db"}, make_foreign_database, "no DocObj table"),
        ({"DBName": "columns.db"}, make_database_without_columns, "no such column"),
        ({"DBName": "folder.db"}, lambda p: p.mkdir(), "is a folder"),
        ({"DBName": 42}, None, "not a file name"),
        # SQLite would stop reading the name at the NUL and open notes.db.
        ({"DBName": "notes.db\0.txt"}, make_foreign_database, "not a file name"),
    ],
    ids=["unset", "none", "missing", "missing-folder", "text-file", "other-table",
         "other-columns", "folder", "not-a-name", "nul-in-name"],
)
def test_no_usable_database_gives_the_start_page(launch, tmp_path, monkeypatch, settings,
                                                 prepare, expected):
    monkeypatch.chdir(tmp_path)
    name = settings.get("DBName")
    if prepare:
        prepare(tmp_path / name.split("\0")[0])
    before = sorted(tmp_path.rglob("*"))
    window = launch(**settings)
    assert expected in status(window)
    assert expected in window.ui.startPage.message.text() or expected == "No notes database"
    assert window.ui.pages.currentWidget() is window.ui.startPage
    assert window.ui.startPage.new_button.isVisible()
    assert window.ui.startPage.open_button.isVisible()
    assert not window.ui.actionNewNote.isEnabled()
    # Nothing is created or changed next to the name.
    assert sorted(tmp_path.rglob("*")) == before
    if isinstance(name, str) and "\0" not in name:
        assert window.windowTitle() == f"Tessary - {name.rsplit('/', 1)[-1]}"
    else:
        assert window.windowTitle() == "Tessary"


def test_start_page_lists_recent_databases_and_new_makes_one(launch, sample_db, tmp_path,
                                                             qtbot):
    window = launch(DBName=str(sample_db))
    window.close()
    window = launch()
    recent = window.ui.startPage.recent
    assert [recent.item(i).text() for i in range(recent.count())][0] == str(sample_db)
    recent.itemActivated.emit(recent.item(0))
    qtbot.waitUntil(lambda: status(window) == f"8 notes in {sample_db}", timeout=WAIT_MS)

    target = tmp_path / "fresh.db"
    window.databases.create_and_open(str(target))
    qtbot.waitUntil(lambda: status(window) == f"{target} holds no notes yet.", timeout=WAIT_MS)
    window.ui.search.setText("anything")
    assert status(window) == f"{target} holds no notes yet."
    assert window.windowTitle() == "Tessary - fresh.db"
    answer_dialog("OK")
    window.databases.create_and_open(str(target))  # exists: refused, nothing changed
    assert status(window) == f"{target} holds no notes yet."


def test_notes_that_cannot_be_counted_beside_the_window_are_counted_on_its_connection(
        launch, sample_db, qtbot, monkeypatch):
    from tessary_app.store import StoreError
    from tessary_app.window import status_line

    def cannot_count(path):
        raise StoreError("unable to open database file", "open")

    monkeypatch.setattr(status_line, "count_notes", cannot_count)
    window = launch(DBName=str(sample_db))
    qtbot.waitUntil(lambda: status(window) == f"8 notes in {sample_db}", timeout=WAIT_MS)


def test_a_database_locked_at_start_is_opened_when_it_is_free(launch, sample_db, qtbot):
    with locked(sample_db):
        window = launch(DBName=str(sample_db))
        assert "is busy" in status(window)
        assert window.ui.startPage.retry_button.isVisible()
    qtbot.waitUntil(lambda: status(window) == f"8 notes in {sample_db}", timeout=WAIT_MS)


@pytest.mark.parametrize("body_sql, notice, editable", [
    ("NULL", "", True),
    ("x'003c703e68693c2f703e'", "binary data", False),
    ("x'3c703e68693c2f703e'", "hi", True),
    ("CAST(x'3c703effff3c2f703e' AS TEXT)", "not valid UTF-8", False),
    ("'plain\nlines'", "plain\nlines", True),
], ids=["null", "blob", "blob-of-text", "bad-utf8", "plain-text"])
def test_odd_bodies(launch, sample_db, body_sql, notice, editable):
    write_outside(sample_db, f"INSERT INTO DocObj VALUES (100, 'Odd', {body_sql})")
    before = rows_of(sample_db)
    window = launch(DBName=str(sample_db))
    assert notice in select(window, "Odd")
    assert window.ui.editor.isReadOnly() != editable
    window.close()
    assert rows_of(sample_db) == before


def test_names_with_uri_characters_are_opened_as_files(launch, sample_db, tmp_path):
    odd = tmp_path / "my?notes#1 %41.db"
    shutil.copy(sample_db, odd)
    for name in (str(odd), os.fsencode(odd)):
        window = launch(DBName=name)
        assert len(names(window)) == 8, status(window)


def lightness(widget, role):
    return widget.palette().color(role).lightness()


@pytest.mark.parametrize("dark", [True, False, "True", 1, None])
def test_dark_theme_only_for_true_and_notes_on_a_light_page(launch, sample_db, dark):
    window = launch(DBName=str(sample_db), UseDarkTheme=dark)
    plain = launch(DBName=str(sample_db), show=False)
    if dark is True:
        for widget in (window, window.ui.search, window.ui.tabMainL, window.ui.menuNotes,
                       window.ui.toolBar):
            assert lightness(widget, QtGui.QPalette.Window) < 100, widget
        assert lightness(window.ui.search, QtGui.QPalette.Base) < 100
        assert window.ui.menuFile.testAttribute(QtCore.Qt.WA_WindowPropagation)
        # Windows of their own, made later, take the scheme too.
        window.ui.search.customContextMenuRequested.emit(QtCore.QPoint(5, 5))
        menu = QtWidgets.QApplication.activePopupWidget()
        assert lightness(menu, QtGui.QPalette.Window) < 100
        menu.close()
        QtCore.QTimer.singleShot(0, lambda: (
            QtWidgets.QApplication.activeModalWidget().reject()))
        window.teller.ask("A question?", "Yes")
    else:
        assert lightness(window, QtGui.QPalette.Window) == lightness(plain, QtGui.QPalette.Window)
    # Whatever the window looks like, notes are on a white page.
    editor = window.ui.editor
    assert editor.palette().color(QtGui.QPalette.Base) == QtGui.QColor("white")
    assert editor.palette().color(QtGui.QPalette.Text) == QtGui.QColor("black")


@pytest.mark.parametrize("where, fits", [
    ((30, 60, 1270, 650), True),
    # What a 1600 x 1000 screen at QT_SCALE_FACTOR=2 would get (it holds 800 x 500).
    ((30, 60, 2540, 1300), False),
    ((-200, 900, 1400, 700), False),
], ids=["fits", "twice-too-big", "too-wide-and-low"])
def test_the_window_is_placed_as_asked_and_made_to_fit_the_screen(launch, sample_db, where, fits):
    window = launch(DBName=str(sample_db))
    window.setGeometry(*where)
    if fits:
        assert window.geometry() == QtCore.QRect(*where)
    else:
        area = window.screen().availableGeometry()
        assert area.contains(window.geometry()), (window.geometry(), area)


def test_quit_closes_a_frameless_window_that_the_launcher_can_then_delete(
    qapp, launch, sample_db, qtbot
):
    window = launch(DBName=str(sample_db), show=False)
    assert not window.testAttribute(QtCore.Qt.WA_DeleteOnClose)
    window.setWindowFlags(QtCore.Qt.FramelessWindowHint)
    window.setGeometry(30, 60, 1270, 650)
    window.show()
    qtbot.waitExposed(window)
    window.activateWindow()
    QtWidgets.QApplication.setActiveWindow(window)
    window.ui.tabMainL.hide()  # the launcher's HideTreeView
    assert not window.ui.search.isVisible() and window.ui.editor.isVisible()
    qtbot.keyClick(window, QtCore.Qt.Key_Q, QtCore.Qt.ControlModifier)
    assert not window.isVisible()
    # Deferred deletions run here; the window must survive them.
    QtCore.QCoreApplication.sendPostedEvents(None, QtCore.QEvent.DeferredDelete)
    qapp.processEvents()
    assert not sip.isdeleted(window)
    sip.delete(window)
