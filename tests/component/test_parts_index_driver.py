# SPDX-License-Identifier: GPL-3.0-or-later
"""The search index kept up to date beside the window's event loop: in a
worker thread or in slices, following changes, made anew when damaged."""

import contextlib
import os
import sqlite3

import pytest

from conftest import make_db
from tessary_app.store import NoteKey

WAIT_MS = 60_000


def notes(count, word="common"):
    return [(i, f"note {i}", f"<p>{word} w{i % 10}</p>") for i in range(1, count + 1)]


@pytest.fixture
def driver_of(qapp, tmp_path):
    from tessary_app.search.index_driver import IndexDriver

    made = []

    def make(database, threaded):
        driver = IndexDriver(str(database), str(tmp_path / "cache"), threaded=threaded)
        made.append(driver)
        return driver

    yield make
    for driver in made:
        driver.close()


@pytest.mark.parametrize("threaded", [True, False])
def test_the_index_is_built_beside_the_event_loop_and_follows_changes(
        qtbot, driver_of, tmp_path, threaded):
    database = make_db(tmp_path / "notes.db", notes(1500))
    progress = []
    ticks = []
    from PyQt5 import QtCore

    ticker = QtCore.QTimer(interval=1, timeout=lambda: ticks.append(len(progress)))
    ticker.start()
    driver = driver_of(database, threaded)
    driver.progress.connect(lambda *reached: progress.append(reached))
    with qtbot.waitSignal(driver.ready, timeout=WAIT_MS):
        pass
    ticker.stop()
    # The event loop went on while the index was made: progress came a
    # chunk at a time, with timer events in between.
    assert len(progress) >= 10 and progress[-1] == (1500, 1500)
    assert len(set(ticks)) >= 5
    assert driver.complete and driver.search("common").total == 1000
    assert driver.search("common").more

    with contextlib.closing(sqlite3.connect(database)) as other:
        other.execute("UPDATE DocObj SET docData = '<p>outside</p>' WHERE docID = 7")
        other.commit()
    with qtbot.waitSignal(driver.ready, timeout=WAIT_MS):
        driver.outside_change()
    assert [note.title for note in driver.search("outside").notes] == ["note 7"]

    # Tessary's own changes, told note by note.
    for change, found in (("UPDATE DocObj SET docData = '<p>saved here</p>'", ["note 8"]),
                          ("DELETE FROM DocObj", [])):
        with contextlib.closing(sqlite3.connect(database)) as own:
            own.execute(change + " WHERE docID = 8")
            own.commit()
        with qtbot.waitSignal(driver.changed, timeout=WAIT_MS):
            driver.note_changed(NoteKey(8, b"8"))
        assert [note.title for note in driver.search("saved").notes] == found


def test_a_damaged_index_is_made_anew(qtbot, driver_of, tmp_path):
    database = make_db(tmp_path / "notes.db", notes(300, "alpha"))
    driver = driver_of(database, True)
    with qtbot.waitSignal(driver.ready, timeout=WAIT_MS):
        pass
    path = driver.index.path
    driver.index.connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    with open(path, "r+b") as file:
        file.seek(4096)
        file.write(b"\xff" * (os.path.getsize(path) - 4096))
    driver.index.connection.execute("PRAGMA cache_size = 0")
    reader = type(driver.index).open_again(driver.index)
    driver.index.close()
    driver.index = reader
    with qtbot.waitSignal(driver.ready, timeout=WAIT_MS):
        assert driver.search("alpha").notes == []
    assert driver.search("alpha").total == 300
    driver.close()
    assert driver.thread is None and driver.worker is None
