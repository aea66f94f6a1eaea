# SPDX-License-Identifier: GPL-3.0-or-later
"""The built Tessary when its database is damaged while it has it open: a
page of the file is overwritten, as a failing disk would, and another
program then writes elsewhere.  Tessary stops writing, keeps every word
typed, and offers the latest good backup or a recovery of the notes."""

import contextlib
import json
import random
import shutil
import sqlite3

import pytest

from conftest import RECORDING_COMPONENT, NotesApp, reliability, wait_for

NOTES = 300

# The recording component, which also writes down what the window offers
# the moment it finds the database damaged.
DAMAGE_RECORDING_COMPONENT = RECORDING_COMPONENT + """

_Recording = TessaryM


class TessaryM(_Recording):
    def on_damaged(self, error):
        super().on_damaged(error)
        banner = self.ui.banners.banners["damaged"]
        with open(os.environ["TESSARY_RECORD"] + ".damaged", "w", encoding="utf-8") as out:
            json.dump({"banner": banner.label.text(),
                       "buttons": [button.text() for button in banner.buttons],
                       "editable": not self.ui.editor.isReadOnly(),
                       "saving": self.ui.saveStateLabel.text()}, out)
"""


def many_notes(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)", [
            (n, f"Note {n}", f"<p>Text of note {n}. " + "Some words. " * 30 + "</p>")
            for n in range(1, NOTES + 1)])
        db.commit()
    return path


def overwrite_first_page_of_notes(path):
    """Fills the page that holds the first notes with noise; another
    program then commits a change elsewhere (so that Tessary's cache of the
    file goes, as after any other write)."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        size = db.execute("PRAGMA page_size").fetchone()[0]
        # dbstat's paths follow the tree in key order: the first leaf holds docID 1.
        (page,) = db.execute("SELECT pageno FROM dbstat WHERE name = 'DocObj'"
                             " AND pagetype = 'leaf' ORDER BY path LIMIT 1").fetchone()
    with open(path, "r+b") as file:
        file.seek((page - 1) * size)
        file.write(random.Random(page).randbytes(size))
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("CREATE TABLE SomethingElse (x)")
        db.commit()


def first_body(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute("SELECT docData FROM DocObj WHERE docID = 1").fetchone()[0]


def backups(app):
    root = app.tessary.root / "home" / ".local" / "share" / "tessary" / "backups"
    return sorted(root.glob("*/*.db")) if root.exists() else []


@pytest.fixture
def app(tessary, tmp_path):
    program = reliability.install_real_component(tessary, DAMAGE_RECORDING_COMPONENT)
    shutil.copy2(reliability.COMPONENT, program.parent / "TessaryM_real.py")
    run = NotesApp(tessary, program, record=tmp_path / "record.json")
    yield run
    if run.process is not None and run.process.poll() is None:
        run.process.kill()
        run.process.wait()


def test_a_page_overwritten_while_open_stops_writing_keeps_the_text_and_offers_a_backup(
        app, tmp_path):
    database = many_notes(tmp_path / "notes.db")
    offered = tmp_path / "record.json.damaged"
    # Without autosave, nothing is saved between the typing and the damage,
    # whatever the machine's load: the damage is found while text waits.
    app.without_autosave()
    app.start(database)
    # The first start on a database copies it.
    wait_for(lambda: len(backups(app)) == 1, "the first backup")
    app.type("Saved before the damage. ")
    app.key("ctrl+s")
    wait_for(lambda: "Saved before the damage." in first_body(database), "the save")
    app.type("Typed after the damage. ")
    # Every keystroke reached the window (its recovery copy holds them all)
    # before another program damages the file and commits.
    app.wait_until_received("Typed after the damage.")
    overwrite_first_page_of_notes(database)
    wait_for(offered.exists, "the offer")
    shown = json.loads(offered.read_text(encoding="utf-8"))
    assert shown["banner"].startswith("notes.db is damaged, so Tessary no longer writes to"
                                      " it; text that is not saved is kept in a recovery"
                                      " file."), shown
    assert "You can restore its latest good backup, of Today, " in shown["banner"]
    assert f"({NOTES} notes), or recover the notes that can still be read" in shown["banner"]
    (restore, recover) = shown["buttons"]
    assert restore.startswith("Restore Backup of Today, ") and recover == "Recover Notes\u2026"
    assert not shown["editable"]
    assert shown["saving"].startswith("Not saved: the database is damaged")

    result = app.quit()
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result
    assert result.record["closed"]
    # Every word typed: the editor showed both sentences, and what was not
    # saved stays in the recovery file for the next start to offer.
    assert "Saved before the damage. Typed after the damage." in result.record["html"]
    (kept,) = app.recovery_files()
    (text,) = kept["notes"]
    assert "Saved before the damage. Typed after the damage." in text["html"]
    assert kept["database"] == str(database)
