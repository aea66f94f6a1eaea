# SPDX-License-Identifier: GPL-3.0-or-later
"""The sync in the main window, on a folder on this disk: File ▸ Sync…
joins the database, the passphrase is never written in the clear, a note
typed in the window reaches the folder and another machine's note reaches
the window while it stays open, the status bar says why the sync stopped,
and a database inside a Syncthing folder is warned about."""

import os
import shutil

from PyQt5 import QtWidgets

from conftest import PRIVATE_HOME, make_db
from test_window import (  # noqa: F401  (launch: the main window's fixture)
    WAIT_MS, launch, names, select, type_into, wait_saved)
from tessary_app.store import NoteStore
from tessary_app.sync import sync_keeper
from tessary_app.sync.engine import sync_once
from tessary_app.sync.folder import LocalFolder
from tessary_app.sync.joining import joined_folder
from tessary_app.sync.sync_dialog import SyncDialog

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
PASSPHRASE = "plum-Quartz-91"


def notes_db(path, titles):
    return make_db(path, [(n, title, f"<p>{title} text</p>") for n, title in
                          enumerate(titles, 1)], SCHEMA)


def texts_of(path):
    store, rows, _ = NoteStore.open(str(path))
    try:
        return {row.title: store.read_body(row.key).text for row in rows}
    finally:
        store.close()


def sync_status(window):
    return window.sync.status.label.text()


def every_file_bytes(*folders):
    for folder in folders:
        for top, _, files in os.walk(folder):
            for name in files:
                try:
                    with open(os.path.join(top, name), "rb") as file:
                        yield os.path.join(top, name), file.read()
                except OSError:
                    pass


def test_dialog_joins_and_keeps_the_passphrase_out_of_every_file(launch, qtbot, tmp_path):
    database = notes_db(tmp_path / "notes.db", ["Groceries"])
    folder = tmp_path / "shared"
    folder.mkdir()
    window = launch(DBName=str(database))
    qtbot.waitUntil(lambda: names(window) == ["Groceries"], timeout=WAIT_MS)
    dialog = SyncDialog("", has_keyring=False, parent=window)
    ok = dialog.buttons.button(QtWidgets.QDialogButtonBox.Ok)
    assert not ok.isEnabled()  # no folder yet
    # A server's own password is asked for a WebDAV address only.
    dialog.folder.setText("https://me@127.0.0.1:9/notes/")
    assert dialog.server_password.isEnabled()
    dialog.folder.setText(str(folder))
    dialog.passphrase.setText(PASSPHRASE)
    assert ok.isEnabled() and not dialog.remember.isEnabled()
    assert not dialog.server_password.isEnabled()
    window.sync.choose(*dialog.choice())
    assert joined_folder(str(database)) == str(folder)
    assert sync_keeper.typed_passphrases[str(folder)] == PASSPHRASE
    qtbot.waitUntil(lambda: sync_status(window).startswith(("Synced at", "Sync stopped")),
                    timeout=WAIT_MS)
    window.close()
    for path, data in every_file_bytes(tmp_path, PRIVATE_HOME):
        assert PASSPHRASE.encode() not in data, path
    # A folder that is not there joins nothing, and says so.
    window = launch(DBName=str(database))
    window.sync.choose(str(tmp_path / "missing"), None, False)
    assert "missing" in window.ui.banners.banners["sync"].label.text()
    assert joined_folder(str(database)) == str(folder)


def test_changes_travel_while_the_window_is_open(launch, qtbot, tmp_path):
    here = notes_db(tmp_path / "here.db", ["Shared plan"])
    there = notes_db(tmp_path / "there.db", [])
    folder = tmp_path / "shared"
    folder.mkdir()
    there_home = tmp_path / "there-home"  # another machine: another device identity
    window = launch(DBName=str(here))
    qtbot.waitUntil(lambda: names(window) == ["Shared plan"], timeout=WAIT_MS)
    window.sync.choose(str(folder), None, False)
    qtbot.waitUntil(lambda: sync_status(window).startswith("Synced at"), timeout=WAIT_MS)

    select(window, "Shared plan")
    type_into(qtbot, window, " and the typed words")
    wait_saved(qtbot, window)

    def arrived_there():
        sync_once(str(there), LocalFolder(str(folder)), device_home=str(there_home))
        return "and the typed words" in texts_of(there).get("Shared plan", "")

    qtbot.waitUntil(arrived_there, timeout=WAIT_MS)

    store, _, _ = NoteStore.open(str(there))
    store.create_note("Written over there", "<p>from the other machine</p>")
    store.close()
    sync_once(str(there), LocalFolder(str(folder)), device_home=str(there_home))
    qtbot.waitUntil(lambda: "Written over there" in names(window), timeout=WAIT_MS)
    assert "Written over there" in texts_of(here)


def test_status_says_why_the_sync_stopped(launch, qtbot, tmp_path):
    database = notes_db(tmp_path / "notes.db", ["Groceries"])
    folder = tmp_path / "shared"
    folder.mkdir()
    window = launch(DBName=str(database))
    window.sync.choose(str(folder), None, False)
    window.close()
    shutil.rmtree(folder)  # the folder went away (an unplugged disk)
    window = launch(DBName=str(database))
    qtbot.waitUntil(lambda: sync_status(window).startswith("Sync stopped"), timeout=WAIT_MS)
    assert str(folder) in sync_status(window)
    assert window.sync.status.button.isVisible()
    assert window.sync.status.button.text() == "Sync\u2026"


def test_database_inside_a_synced_folder_is_warned_about(launch, qtbot, tmp_path):
    (tmp_path / "Sync" / ".stfolder").mkdir(parents=True)
    (tmp_path / "Sync" / "notes").mkdir()
    inside = notes_db(tmp_path / "Sync" / "notes" / "notes.db", ["Inside"])
    outside = notes_db(tmp_path / "notes.db", ["Outside"])
    window = launch(DBName=str(inside))
    qtbot.waitUntil(lambda: "sync-place" in window.ui.banners.banners, timeout=WAIT_MS)
    text = window.ui.banners.banners["sync-place"].label.text()
    assert "Syncthing" in text and str(tmp_path / "Sync") in text and "Sync\u2026" in text
    window.close()
    window = launch(DBName=str(outside))
    qtbot.waitUntil(lambda: names(window) == ["Outside"], timeout=WAIT_MS)
    qtbot.waitUntil(lambda: window.sync.session is not None, timeout=WAIT_MS)
    assert "sync-place" not in window.ui.banners.banners


def test_deletions_held_back_go_with_the_button(launch, qtbot, tmp_path):
    titles = [f"Note {n}" for n in range(20)]
    here = notes_db(tmp_path / "here.db", titles)
    there = notes_db(tmp_path / "there.db", [])
    folder = tmp_path / "shared"
    folder.mkdir()
    there_home = tmp_path / "there-home"
    window = launch(DBName=str(here))
    qtbot.waitUntil(lambda: len(names(window)) == 20, timeout=WAIT_MS)
    window.sync.choose(str(folder), None, False)
    qtbot.waitUntil(lambda: sync_status(window).startswith("Synced at"), timeout=WAIT_MS)
    sync_once(str(there), LocalFolder(str(folder)), device_home=str(there_home))
    # The other machine empties the database at once: more than is usually deleted.
    store, rows, _ = NoteStore.open(str(there))
    for row in rows:
        store.delete_note(row.key)
    store.close()
    sync_once(str(there), LocalFolder(str(folder)), device_home=str(there_home))
    qtbot.waitUntil(lambda: "held back" in sync_status(window), timeout=WAIT_MS)
    assert "20 deletions held back" in sync_status(window)
    assert len(texts_of(here)) == 20 and len(names(window)) == 20
    button = window.sync.status.button
    assert button.isVisible() and button.text() == "Move to trash here too"
    button.click()
    qtbot.waitUntil(lambda: texts_of(here) == {}, timeout=WAIT_MS)
    qtbot.waitUntil(lambda: names(window) == [], timeout=WAIT_MS)
    qtbot.waitUntil(lambda: not button.isVisible(), timeout=WAIT_MS)


def test_an_encrypted_folder_asks_for_its_passphrase(launch, qtbot, tmp_path, monkeypatch):
    monkeypatch.delenv("TESSARY_SYNC_PASSPHRASE", raising=False)
    here = notes_db(tmp_path / "here.db", ["Mine"])
    there = notes_db(tmp_path / "there.db", ["Theirs"])
    folder = tmp_path / "shared"
    folder.mkdir()
    sync_once(str(there), LocalFolder(str(folder)), passphrase=PASSPHRASE,
              device_home=str(tmp_path / "there-home"))
    window = launch(DBName=str(here))
    qtbot.waitUntil(lambda: names(window) == ["Mine"], timeout=WAIT_MS)
    window.sync.choose(str(folder), None, False)
    qtbot.waitUntil(lambda: "give its passphrase" in sync_status(window), timeout=WAIT_MS)
    assert window.sync.status.button.text() == "Passphrase\u2026"
    assert set(texts_of(here)) == {"Mine"}
    window.sync.choose(str(folder), PASSPHRASE, False)
    qtbot.waitUntil(lambda: "Theirs" in names(window), timeout=WAIT_MS)
    assert sync_status(window).startswith("Synced at")
