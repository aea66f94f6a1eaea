# SPDX-License-Identifier: GPL-3.0-or-later
"""The built Tessary on a database that another program filled with values
of every storage class in every column: it starts, lists and indexes every
note, changes none, and quits cleanly, start after start."""

import contextlib
import sqlite3

from conftest import reliability, wait_for

ODD_ROWS = [
    "1, 'Plain', '<p>plain words</p>'",
    "2, 99, '<p>a numbered title</p>'",
    "3, 2.5, '<p>a real title</p>'",
    "4, CAST('Blob title' AS BLOB), CAST('<p>blob words</p>' AS BLOB)",
    "5, NULL, x'00ff00'",
    "6.5, 'Real id', 42",
    "'seven', 'Text id', 1.25",
    "NULL, 'No id', NULL",
    "x'0102', 'Blob id', CAST(x'3c703effff3c2f703e' AS TEXT)",
]


def odd_database(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("CREATE TABLE DocObj (docID, docDisplayName, docData)")
        for row in ODD_ROWS:
            db.execute(f"INSERT INTO DocObj VALUES ({row})")
        db.commit()
    return path


def index_complete(app):
    for path in (app.tessary.root / "home" / ".cache" / "tessary").glob("*.index"):
        with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as index:
            try:
                rows = index.execute("SELECT value FROM info WHERE name = 'complete'").fetchall()
                if rows == [(1,)] and index.execute("SELECT count(*) FROM notes").fetchone()[0] \
                        == len(ODD_ROWS):
                    return True
            except sqlite3.OperationalError:
                continue  # the index is being made: its tables are not there yet
    return False


def test_values_of_every_storage_class_are_listed_indexed_and_left_alone(app, tmp_path):
    database = odd_database(tmp_path / "odd.db")
    before = reliability.rows_of(database)
    for start in (1, 2):
        app.start(database)
        wait_for(lambda: index_complete(app), f"the search index, start {start}")
        assert app.process.poll() is None
        result = app.quit()
        assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result
    assert reliability.rows_of(database) == before
