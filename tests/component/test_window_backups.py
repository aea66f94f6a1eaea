# SPDX-License-Identifier: GPL-3.0-or-later
"""The backups dialog on a real X server (Xvfb), driven as a user would
with pytest-qt: the list with date, kind, notes and size (Refont's copies
and copies kept aside marked), Open, Restore and Back Up Now."""

import json
import os
import sqlite3
import time

import pytest
from PyQt5 import QtCore

from conftest import bodies, make_db, rows_of
from tessary_app.backup_folder import BackupFolder
from tessary_app.backups_dialog import BackupsDialog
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
