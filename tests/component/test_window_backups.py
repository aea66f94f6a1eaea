# SPDX-License-Identifier: GPL-3.0-or-later
"""The backups dialog on a real X server (Xvfb), driven as a user would
with pytest-qt: the list with date, kind, notes and size (Refont's copies
and copies kept aside marked), Open, Restore and Back Up Now; the backups
part on an open session: the daily copy, File > Backups, what the status
bar says; and in the main window: restoring, and a database found
damaged."""

import contextlib
import json
import os
import random
import sqlite3
import time

import pytest
from PyQt5 import QtCore, QtWidgets

from conftest import FakeTeller, bodies, journals, make_db, open_titled, rows_of, type_at_end
from test_window import (  # noqa: F401  (launch: the main window's fixture)
    answer_dialog, key_of, launch, names, save_state, scroll_to_end, select, type_into,
    wait_saved)
from test_window_tree import tab_titles
from tessary_app.backups import backup_keeper
from tessary_app.backups.backup_folder import BackupFolder
from tessary_app.backups.backup_keeper import BackupKeeper, backups_section
from tessary_app.backups.backups_dialog import BackupsDialog
from tessary_app.backups.copy_viewer import CopyViewer
from tessary_app.history.history_window import when_text
from tessary_app.store import StoreError
from tessary_app.store.backups import open_copy

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
DAY = 86400


class Source:
    """What the session gives the dialog, on a real backup folder; the
    worker thread is left out (done is called at once)."""

    def __init__(self, database, root, answer=True):
        self.folder_object = BackupFolder(str(database), root=str(root))
        self.database_name = database.name
        self.folder = self.folder_object.shown()
        self.answer = answer
        self.asked = []
        self.opened = []

    def copies(self):
        return self.folder_object.copies()

    def aside(self):
        return self.folder_object.aside()

    def open_copy(self, copy):
        store, rows = open_copy(copy.path)
        self.opened.append([row.title for row in rows])
        store.close()

    def restore(self, copy, done):
        try:
            done(self.folder_object.restore(copy), None)
        except StoreError as error:
            done(None, error)

    def back_up_now(self, done):
        try:
            done(self.folder_object.make("manual"), None)
        except StoreError as error:
            done(None, error)

    def ask(self, question, confirm, detail=""):
        self.asked.append((question, confirm, detail))
        return self.answer


@pytest.fixture
def source(tmp_path):
    """Copies of the last days, one made before a Refont pass, and one kept
    aside."""
    database = make_db(tmp_path / "notes.db",
                       [(n, f"note {n}", f"<p>{n}</p>") for n in range(1, 6)], SCHEMA)
    made = Source(database, tmp_path / "backups")
    now = time.time()
    made.folder_object.make(now=now - 2 * DAY)
    with sqlite3.connect(database) as db:
        db.execute("INSERT INTO DocObj VALUES (6, 'note 6', '<p>6</p>')")
    made.folder_object.make(now=now - DAY)
    with sqlite3.connect(database) as db:
        db.execute("DELETE FROM DocObj WHERE docID > 1")  # under half: kept aside
    made.folder_object.make(now=now - 7200)
    stem = time.strftime("%Y%m%d-%H%M%S", time.gmtime(now - 3600)) + "-before-refont"
    folder = made.folder_object.path
    make_db(os.path.join(folder, stem + ".db"), [(1, "a", "")], SCHEMA)
    with open(os.path.join(folder, stem + ".json"), "w") as out:
        json.dump({"database": str(database), "kind": "before-refont",
                   "made": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now - 3600)),
                   "notes": 1, "size": 8192, "check": "ok",
                   "refont": {"fonts": ["DejaVu Sans", "11", "DejaVu Sans Mono", "10"],
                              "undone": None}}, out)
    return made


@pytest.fixture
def dialog(qtbot):
    def make(source):
        shown = BackupsDialog(source)
        qtbot.addWidget(shown)
        shown.show()
        qtbot.waitExposed(shown)
        return shown
    return make


def table(shown):
    model = shown.model
    return [[model.data(model.index(row, column)) for column in range(model.columnCount())]
            for row in range(model.rowCount())]


def choose(shown, row):
    shown.list.setCurrentIndex(shown.model.index(row, 0))


def test_every_copy_is_listed_with_its_date_kind_notes_and_size(qtbot, dialog, source):
    shown = dialog(source)
    listed = table(shown)
    assert [row[1] for row in listed] == [
        "Before Refont (DejaVu Sans 11, DejaVu Sans Mono 10)", "Daily", "Daily",
        "Kept aside: it holds 1 note, under half the 6 of the copy of "
        + time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(source.copies()[1].made))]
    assert [row[2] for row in listed] == ["1", "6", "5", "1"]
    # However long a kind is, the notes and sizes are shown whole.
    shown.resize(600, 420)
    qtbot.waitUntil(lambda: shown.list.viewport().width() < 600)
    header = shown.list.header()
    assert header.sectionViewportPosition(3) + header.sectionSize(3) <= \
        shown.list.viewport().width()
    assert header.sectionSize(3) >= shown.list.sizeHintForColumn(3)
    assert listed[1][0].startswith("Yesterday, ") and listed[1][3].endswith(" KB")
    assert source.folder in shown.about.text()
    # A copy kept aside can be opened, not restored.
    choose(shown, 3)
    assert shown.open_button.isEnabled() and not shown.restore_button.isEnabled()
    qtbot.mouseClick(shown.open_button, QtCore.Qt.LeftButton)
    choose(shown, 1)
    qtbot.mouseClick(shown.open_button, QtCore.Qt.LeftButton)
    assert source.opened == [["note 1"], [f"note {n}" for n in range(1, 7)]]


def test_restore_asks_then_puts_the_copy_back_after_keeping_the_notes(qtbot, dialog, source,
                                                                      tmp_path):
    database = tmp_path / "notes.db"
    now_rows = rows_of(database)
    shown = dialog(source)
    choose(shown, 1)  # yesterday's, 6 notes
    with qtbot.waitSignal(shown.restored):
        qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)
    ((question, confirm, detail),) = source.asked
    assert question.startswith("Replace the notes of notes.db with the copy of Yesterday, ")
    assert confirm == "Restore" and detail.startswith("The copy holds 6 notes.")
    assert len(bodies(database)) == 6
    before = [copy for copy in source.copies() if copy.kind == "before-restore"]
    assert len(before) == 1 and rows_of(before[0].path) == now_rows
    assert "Before a restore" in [row[1] for row in table(shown)]
    assert shown.notice.text().startswith("Restored the copy of Yesterday, ")


def test_a_restore_that_cannot_be_done_says_why_and_changes_nothing(qtbot, dialog, source,
                                                                    tmp_path, other_process):
    database = tmp_path / "notes.db"
    before = database.read_bytes()
    shown = dialog(source)
    source.answer = False
    choose(shown, 1)
    qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)
    assert database.read_bytes() == before
    source.answer = True
    other = other_process(database)
    other.run("SELECT 1 FROM DocObj")
    qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)
    assert shown.notice.text().startswith(
        "The copy was not restored: notes.db is open in other programs (python")
    assert database.read_bytes() == before and shown.restore_button.isEnabled()


def test_back_up_now_adds_a_copy(qtbot, dialog, source):
    shown = dialog(source)
    count = shown.model.rowCount()
    qtbot.mouseClick(shown.back_up_button, QtCore.Qt.LeftButton)
    assert shown.model.rowCount() == count + 1
    assert "Made on request" in [row[1] for row in table(shown)]
    assert shown.notice.text().startswith("Made a copy: 1 note, ")


# ------------------------------------------------------ on an open session

WAIT_MS = 10_000


def copying(keeper):
    return keeper.schedule is None or keeper.schedule.busy


@pytest.fixture
def keeper(open_session):
    """The backups part of a database opened as the window opens it: the
    session, File > Backups, the status bar's line (in a window not shown)
    and a FakeTeller."""
    made = []

    def make(path, limit=None):
        session = open_session(path)
        holder = QtWidgets.QWidget()
        part = BackupKeeper(lambda: open_session.current, QtWidgets.QAction(holder),
                            QtWidgets.QLabel(holder), FakeTeller(parent=holder))
        part.holder = holder
        if limit is not None:
            part.set_limit_setting(limit)
        part.attach(session)
        made.append(part)
        return part

    yield make
    for part in made:
        part.detach()


def test_the_first_opening_makes_a_copy_listed_in_file_backups(keeper, sample_db, qtbot):
    part = keeper(sample_db)
    qtbot.waitUntil(lambda: not copying(part), timeout=WAIT_MS)
    part.holder.findChild(QtWidgets.QAction).trigger()
    shown = part.dialog
    qtbot.waitExposed(shown)
    notes = len(bodies(sample_db))
    assert [row[1:3] for row in table(shown)] == [["Daily", str(notes)]]
    with qtbot.waitSignal(shown.list.model().modelReset, timeout=WAIT_MS):
        qtbot.mouseClick(shown.back_up_button, QtCore.Qt.LeftButton)
    assert [row[1] for row in table(shown)] == ["Made on request", "Daily"]

    # Open (or Enter): the copy's notes, read-only; one copied into the
    # open database.
    qtbot.keyClick(shown.list, QtCore.Qt.Key_Return)
    assert shown.isVisible()
    viewer = shown.findChild(CopyViewer)
    qtbot.waitExposed(viewer)
    assert viewer.titles.count() == notes
    assert viewer.view.isReadOnly() and viewer.view.toPlainText()
    first = viewer.titles.item(0).text()
    with qtbot.waitSignal(part.note_added) as added:  # for the window to list it
        qtbot.mouseClick(viewer.copy_button, QtCore.Qt.LeftButton)
    (copied,) = [t for t in bodies(sample_db) if t.startswith(f"{first} (from the backup of ")]
    assert bodies(sample_db)[copied] == bodies(sample_db)[first]
    assert part.session_of().stored_title(added.args[0]) == copied
    viewer.close()
    shown.close()
    # The part of the settings window about backups.
    section = backups_section(part)
    assert shown.source.folder in section.findChild(QtWidgets.QLabel).text()


@pytest.mark.parametrize("case, said", [
    ("unwritable", "No backup was made: The backup folder "),
    ("few notes", "Today's backup was kept aside: it holds 1 note, under half the 4 "),
    ("over the limit", "One copy (1.1 MB) is larger than the backup limit of 1.0 MB: only the"
                       " newest copy is kept (Edit \u25b8 Preferences\u2026)."),
])
def test_a_daily_copy_that_fails_or_is_kept_aside_is_said_in_the_status_bar(
        keeper, tmp_path, qtbot, monkeypatch, case, said):
    database = make_db(tmp_path / "notes.db",
                       [(n, f"note {n}", f"<p>{n}</p>") for n in range(1, 5)], SCHEMA)
    limit = None
    if case == "over the limit":
        with sqlite3.connect(database) as db:
            db.executemany("UPDATE DocObj SET docData = ? WHERE docID = ?",
                           [(os.urandom(138_000).hex(), n) for n in range(1, 5)])
        BackupFolder(str(database)).make(now=time.time() - 2 * DAY)
        limit = 1
    elif case == "unwritable":
        blocker = tmp_path / "not a folder"
        blocker.write_text("")
        monkeypatch.setenv("XDG_DATA_HOME", str(blocker))
    else:
        BackupFolder(str(database)).make(now=time.time() - 2 * DAY)
        with sqlite3.connect(database) as db:
            db.execute("DELETE FROM DocObj WHERE docID > 1")
    part = keeper(database, limit)
    label = part.holder.findChild(QtWidgets.QLabel)
    qtbot.waitUntil(lambda: label.text().startswith(said), timeout=WAIT_MS)
    assert not label.isHidden()
    # Editing goes on.
    session = part.session_of()
    type_at_end(open_titled(session, "note 1"), " more")
    session.save_now()
    assert "more" in bodies(database)["note 1"] and not session.queue


# ------------------------------------------------------- in the main window


def idle(window):
    """No backup job runs."""
    schedule = window.backups.schedule
    return schedule is not None and not schedule.busy


def open_backups(qtbot, window):
    qtbot.waitUntil(lambda: idle(window), timeout=WAIT_MS)
    window.ui.actionBackups.trigger()
    shown = window.backups.dialog
    qtbot.waitExposed(shown)
    return shown


def test_restoring_a_copy_replaces_the_database_and_opens_it_again(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    window.show_note(key_of(window, "Backup script"))
    window.show_note(key_of(window, "Ratatouille"), new_tab=True)
    open_tabs = tab_titles(window)
    select(window, "Ratatouille")
    original = bodies(sample_db)["Ratatouille"]
    qtbot.waitUntil(lambda: idle(window), timeout=WAIT_MS)
    type_into(qtbot, window, " Add basil.")
    wait_saved(qtbot, window)
    edited = bodies(sample_db)["Ratatouille"]

    # A note made since the copy, shown in a tab of its own, is not in it.
    window.keeper.add_note(edit_title=False)
    window.ui.actionOpenInTab.trigger()
    assert tab_titles(window) == [*open_tabs, window.current_title()]

    shown = open_backups(qtbot, window)
    answer_dialog("Restore")
    with qtbot.waitSignal(shown.restored, timeout=WAIT_MS):
        qtbot.mouseClick(shown.restore_button, QtCore.Qt.LeftButton)
    assert bodies(sample_db)["Ratatouille"] == original
    assert window.session is not None and window.current_title() == "Ratatouille"
    # The tabs come back as they were, but for the note the copy does not hold.
    assert tab_titles(window) == open_tabs == ["Backup script", "Ratatouille"]
    assert not window.ui.editor.toPlainText().endswith("Add basil.")
    # The database as it was is a copy of its own, listed and able to come back.
    assert [row[1] for row in table(shown)][:2] == ["Before a restore", "Daily"]
    before = shown.model.copies[0]
    assert dict(sqlite3.connect(before.path).execute(
        "SELECT docDisplayName, docData FROM DocObj"))["Ratatouille"] == edited
    shown.close()
    # A note copied out of a backup is listed.
    window.backups.copy_into("From a backup", "<p>kept</p>")
    assert "From a backup" in names(window)


def overwrite_page(path, kind="leaf"):
    """Fills the last page of DocObj of the type `kind` with noise (for a
    leaf, the one of the last notes), then has another program commit a
    change elsewhere, as a damaged disk and a later write would."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        size = db.execute("PRAGMA page_size").fetchone()[0]
        # dbstat's paths follow the tree in key order.
        (page,) = db.execute(
            "SELECT pageno FROM dbstat WHERE name = 'DocObj' AND pagetype = ?"
            " ORDER BY path DESC LIMIT 1", (kind,)).fetchone()
    with open(path, "r+b") as file:
        file.seek((page - 1) * size)
        file.write(random.Random(page).randbytes(size))
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("CREATE TABLE Elsewhere (x)")
        db.commit()


def many_notes(path, count=300):
    """`count` notes, the first a long one whose text needs pages of its own."""
    return make_db(path, [(n, f"note {n}", f"<p>text of note {n} "
                           + "word " * (4000 if n == 1 else 40) + "</p>")
                          for n in range(1, count + 1)], SCHEMA)


def offer(window):
    """The buttons that offer a way back from a damaged database, by their
    text: in the banner, or on the start page when the notes cannot be
    listed."""
    if "damaged" in window.ui.banners.banners:
        return {b.text(): b for b in window.ui.banners.banners["damaged"].buttons}
    return {b.text(): b for b in window.ui.startPage.action_buttons}


def test_a_database_damaged_while_open_stops_writing_and_offers_a_way_back(
        launch, tmp_path, qtbot, monkeypatch, state_folder):
    database = many_notes(tmp_path / "notes.db")
    window = launch(DBName=str(database))
    qtbot.waitUntil(lambda: idle(window), timeout=WAIT_MS)
    scroll_to_end(qtbot, window)
    select(window, "note 300")  # on the last page of rows
    overwrite_page(database)
    type_into(qtbot, window, " typed after the damage")
    window.save_now()
    qtbot.waitUntil(lambda: bool(offer(window)), timeout=WAIT_MS)
    text = window.ui.banners.text("damaged")
    assert text.startswith("notes.db is damaged, so Tessary no longer writes to it; ")
    assert "latest good backup, of Today, " in text and "(300 notes)" in text
    (restore, recover) = offer(window)
    assert restore.startswith("Restore Backup of Today, ") and recover == "Recover Notes\u2026"
    # Nothing more is written or typed; the text is in the recovery file.
    assert save_state(window).startswith("Not saved: the database is damaged")
    assert window.ui.editor.isReadOnly() and not window.ui.actionNewNote.isEnabled()
    (journal,) = journals(state_folder)
    assert "typed after the damage" in journal.read_text()

    # Recover Notes: the readable notes and the unsaved text in a new database.
    recovered = tmp_path / "notes-recovered.db"
    monkeypatch.setattr(BackupKeeper, "choose_recovery_path", lambda self: str(recovered))
    offer(window)[recover].click()
    qtbot.waitUntil(lambda: window.path == str(recovered) and save_state(window) == "Saved",
                    timeout=WAIT_MS)
    assert window.ui.banners.text("recovered-notes").startswith("Recovered ")
    texts = bodies(recovered)
    # Its row was on the damaged page: the text comes back as a note of its own.
    assert "typed after the damage" in texts["note 300 (recovered)"]
    assert len(texts) > 200
    assert journals(state_folder) == []


@pytest.mark.parametrize("damage, shown, big", [
    ("leaf", "start page", False),  # the list itself cannot be read
    ("overflow", "notes", False),  # a long note's text: found by the check at opening
    ("overflow", "notes", True),  # a big file: checked beside the window
])
def test_a_database_found_damaged_at_opening_can_take_its_latest_copy_back(
        launch, tmp_path, qtbot, monkeypatch, damage, shown, big):
    database = many_notes(tmp_path / "notes.db")
    good = BackupFolder(str(database)).make()
    overwrite_page(database, damage)
    if big:
        monkeypatch.setattr(backup_keeper, "CHECK_AT_OPENING_BYTES", 1000)
    window = launch(DBName=str(database))
    if big:
        assert window.ui.backupLabel.text() == (
            "notes.db is large (0 MB): it is checked in the background.")
    qtbot.waitUntil(lambda: bool(offer(window)), timeout=WAIT_MS)
    if shown == "notes":
        assert window.session.read_only and not window.ui.actionNewNote.isEnabled()
        assert window.ui.banners.text("damaged").startswith(
            "notes.db is damaged (SQLite found it damaged: ")
    else:
        assert window.session is None
        assert window.ui.startPage.message.text().endswith(
            "You can restore its latest good backup, of " + when_text(good.made) + " (300 notes),"
            " or recover the notes that can still be read into a new database.")
    answer_dialog("Restore")
    offer(window)["Restore Backup of " + when_text(good.made) + "\u2026"].click()
    qtbot.waitUntil(lambda: window.session is not None and not window.session.read_only,
                    timeout=WAIT_MS)
    assert len(bodies(database)) == 300
    assert "damaged" not in window.ui.banners.banners
    # The damaged file is kept aside, as it was.
    (aside,) = BackupFolder(str(database)).aside()
    assert aside.kind == "before-restore" and "damaged" in aside.problem


def in_preferences(window, fill, accept=True):
    """Opens Edit > Preferences..., hands its backups fields to `fill`, then
    presses OK (or Cancel); what `fill` returned."""
    seen = []

    def look():
        dialog = QtWidgets.QApplication.activeModalWidget()
        if dialog is None:
            QtCore.QTimer.singleShot(20, look)
            return
        seen.append(fill({name: dialog.findChild(QtWidgets.QWidget, name) for name in (
            "backupSpace", "backupOverLimit", "backupLimitKind", "backupLimitAmount",
            "backupLimitUnit", "backupShareBlocks")}))
        dialog.accept() if accept else dialog.reject()

    QtCore.QTimer.singleShot(0, look)
    window.ui.actionPreferences.trigger()
    return seen[0]


def set_limit(megabytes, share=True):
    def fill(fields):
        fields["backupLimitKind"].setCurrentIndex(fields["backupLimitKind"].findData("at most"))
        fields["backupLimitAmount"].setValue(megabytes)
        fields["backupLimitUnit"].setCurrentIndex(fields["backupLimitUnit"].findText("MB"))
        fields["backupShareBlocks"].setChecked(share)
        return fields["backupSpace"].text()
    return fill


def test_the_limit_set_in_preferences_decides_which_copies_are_kept(launch, tmp_path, qtbot):
    # Copies of 1.1 MB: three of the days before, and today's at the start.
    database = make_db(tmp_path / "notes.db", [(n, f"note {n}", os.urandom(20_000).hex())
                                               for n in range(1, 29)], SCHEMA)
    folder = BackupFolder(str(database))
    for days in (4, 3, 2):
        folder.make(now=time.time() - days * DAY)
    window = launch(DBName=str(database))
    settings = window.settings.store
    try:
        qtbot.waitUntil(lambda: idle(window) and len(folder.copies()) == 4, timeout=WAIT_MS)
        # Cancel keeps the limit as it was.
        said = in_preferences(window, set_limit(3, share=False), accept=False)
        assert said.startswith("The backups of notes.db take 4.4 MB on the disk: 4 copies, in ")
        assert said.endswith(" The limit is 1.0 GB now.")
        assert window.backups.limit_setting() == backup_keeper.AUTOMATIC
        assert window.backups.share_blocks() and window.backups.schedule.folder.share_blocks
        in_preferences(window, set_limit(3, share=False))
        assert settings.value(backup_keeper.LIMIT_SETTING) == 3
        assert not window.backups.schedule.folder.share_blocks
        # The next copy makes room: the oldest go, today's stays.
        shown = open_backups(qtbot, window)
        with qtbot.waitSignal(shown.list.model().modelReset, timeout=WAIT_MS):
            qtbot.mouseClick(shown.back_up_button, QtCore.Qt.LeftButton)
        assert [row[1] for row in table(shown)] == ["Made on request", "Daily"]
        assert [copy.made for copy in folder.copies()][1] > time.time() - DAY
        # A limit under what the copies never removed take: said, not silent.
        in_preferences(window, set_limit(1))
        with qtbot.waitSignal(shown.list.model().modelReset, timeout=WAIT_MS):
            qtbot.mouseClick(shown.back_up_button, QtCore.Qt.LeftButton)
        assert [row[1] for row in table(shown)] == ["Made on request", "Made on request"]
        over = ("The backups take 2.2 MB, over their limit of 1.0 MB: the newest copy, the last"
                " made before a restore or a Refont pass, and those made on request are never"
                " removed for it.")
        assert shown.notice.text().endswith(over)
        fields = in_preferences(window, lambda fields: (
            fields["backupOverLimit"].text(), fields["backupOverLimit"].isVisibleTo(
                fields["backupOverLimit"].window())))
        assert fields == (over, True)
    finally:
        settings.remove(backup_keeper.LIMIT_SETTING)
        settings.remove(backup_keeper.SHARE_SETTING)


def test_every_line_of_the_preferences_is_shown_whole(launch, sample_db, qtbot):
    # Taller than the screen, the dialog was cut to it, and Qt squeezed
    # the wrapped lines of the backups section into one another.
    window = launch(DBName=str(sample_db))
    qtbot.waitUntil(lambda: idle(window), timeout=WAIT_MS)

    def squeezed(_fields):
        dialog = QtWidgets.QApplication.activeModalWidget()
        dialog.layout().activate()
        return [label.text()[:40] for label in dialog.findChildren(QtWidgets.QLabel)
                if label.wordWrap() and label.text() and label.isVisibleTo(dialog)
                and label.height() < label.heightForWidth(label.width())]

    assert in_preferences(window, squeezed, accept=False) == []
