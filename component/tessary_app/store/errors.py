# SPDX-License-Identifier: GPL-3.0-or-later
"""What a failed database step means to the user: StoreError, a sentence
with a kind that says what to do about it."""

import re
import sqlite3


class StoreError(Exception):
    """A database step that failed; the text is meant for the user.

    kind says what to do about it: "busy" and "others" (another program
    holds the database: try again soon), "readonly", "full", "gone" (the file
    was deleted, moved or replaced), "missing" (the note is no longer there),
    "open" (the database cannot be opened at all), "damaged" (SQLite found
    the file damaged: stop writing to it) and "other".
    """

    def __init__(self, message, kind="other"):
        super().__init__(message)
        self.kind = kind

    @property
    def transient(self):
        return self.kind in ("busy", "others")


def sqlite_code(error):
    code = getattr(error, "sqlite_errorcode", None)
    return None if code is None else code & 0xFF


# "no such column: d.docDisplayName" names the column as the query's alias
# wrote it: the user's table has docDisplayName.
QUERY_ALIAS = re.compile(r"no such column: [a-z]+[.]")


def said_by_sqlite(error):
    """SQLite's message, without the names our queries give their tables."""
    return QUERY_ALIAS.sub("no such column: ", str(error))


def database_error(error):
    """A StoreError for an SQLite failure during reading or writing."""
    code = sqlite_code(error)
    if code in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED):
        return StoreError("another program is writing to the database", "busy")
    if code == sqlite3.SQLITE_READONLY:
        return StoreError("the database cannot be written now (read-only file or medium)",
                          "readonly")
    if code == sqlite3.SQLITE_FULL:
        return StoreError("the disk is full", "full")
    if code == sqlite3.SQLITE_CANTOPEN:
        return StoreError("the journal file beside the database cannot be created", "readonly")
    if code in (sqlite3.SQLITE_CORRUPT, sqlite3.SQLITE_NOTADB):
        return StoreError("the database file is damaged", "damaged")
    return StoreError(said_by_sqlite(error), "other")
