# SPDX-License-Identifier: GPL-3.0-or-later
"""What the sync keeps in the notes database, in tables of Tessary's own
(made when first needed; DocObj is never changed by them):

TessarySyncJoin (id PRIMARY KEY CHECK (id = 1), folder TEXT)
    the folder the database syncs with, as the user named it (an address
    without its password).
"""

import contextlib
import sqlite3

from .errors import StoreError
from .notes import BUSY_TIMEOUT_SECONDS, file_uri, shown_path

JOIN_TABLE = "TessarySyncJoin"
CREATE_JOIN_SQL = (
    f"CREATE TABLE IF NOT EXISTS {JOIN_TABLE} (id INTEGER PRIMARY KEY CHECK (id = 1), folder TEXT)"
)
# How long a sync run waits for the window's or another program's lock.
SYNC_BUSY_SECONDS = 5.0


def connect(path, timeout=SYNC_BUSY_SECONDS):
    """A connection of its own to the database at `path` (never created),
    in autocommit mode; raises StoreError."""
    try:
        connection = sqlite3.connect(file_uri(path) + "?mode=rw", uri=True, timeout=timeout,
                                     isolation_level=None)
        connection.execute("SELECT 1 FROM DocObj LIMIT 1").fetchall()
    except sqlite3.Error as error:
        raise StoreError(f"{shown_path(path)} cannot be opened as a notes database: {error}.",
                         "open") from error
    return connection


def has_table(connection, name):
    return bool(connection.execute(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
        (name,)).fetchall())


def joined_folder(path):
    """The folder the database at `path` syncs with, or None."""
    with contextlib.closing(connect(path, BUSY_TIMEOUT_SECONDS * 10)) as connection:
        if not has_table(connection, JOIN_TABLE):
            return None
        rows = connection.execute(f"SELECT folder FROM {JOIN_TABLE} WHERE id = 1").fetchall()
        return rows[0][0] if rows else None


def join(path, folder_text):
    with contextlib.closing(connect(path)) as connection:
        try:
            connection.execute("BEGIN IMMEDIATE")
            connection.execute(CREATE_JOIN_SQL)
            connection.execute(f"INSERT OR REPLACE INTO {JOIN_TABLE} (id, folder) VALUES (1, ?)",
                               (folder_text,))
            connection.execute("COMMIT")
        except sqlite3.Error as error:
            if connection.in_transaction:
                connection.execute("ROLLBACK")
            raise StoreError(f"the sync folder cannot be remembered: {error}") from error
