# SPDX-License-Identifier: GPL-3.0-or-later
"""When each note was created and last changed, as far as Tessary knows.

TessaryNoteTimes (noteKey PRIMARY KEY, created, modified)
    seconds since the epoch (UTC); NULL where unknown.  Made at the first
    note that Tessary creates or changes.  Notes written before, or only by
    other programs, have no row: their times are unknown until Tessary
    changes them (then "modified" is known, "created" stays unknown).

Only Tessary's own writes are stamped: another program's change does not
move a note's modified time.
"""

import time

from .keys import NO_IDENTITY

TIMES_TABLE = "TessaryNoteTimes"

CREATE_TIMES_SQL = (
    f"CREATE TABLE IF NOT EXISTS {TIMES_TABLE} (noteKey BLOB PRIMARY KEY, created REAL,"
    " modified REAL)"
)
TABLE_EXISTS_SQL = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"
# A new note: both times are now (a docID used before by a purged note
# loses that note's times).
STAMP_CREATED_SQL = (
    f"INSERT OR REPLACE INTO {TIMES_TABLE} (noteKey, created, modified)"
    " SELECT CAST(quote(docID) AS BLOB), ?1, ?1 FROM DocObj WHERE rowid = ?2 AND docID IS NOT NULL"
)
STAMP_MODIFIED_SQL = (
    f"INSERT INTO {TIMES_TABLE} (noteKey, created, modified)"
    " SELECT CAST(quote(docID) AS BLOB), NULL, ?1 FROM DocObj WHERE rowid = ?2"
    " AND docID IS NOT NULL ON CONFLICT (noteKey) DO UPDATE SET modified = excluded.modified"
)
TIMES_OF_SQL = f"SELECT created, modified FROM {TIMES_TABLE} WHERE noteKey = ?"


def has_table(connection, name):
    """True when the database has a table `name` (one of Tessary's own)."""
    return bool(connection.execute(TABLE_EXISTS_SQL, (name,)).fetchall())


def times_cte(connection):
    """A CTE named `times` (noteKey, created, modified) that reads the
    table, or nothing while there is none."""
    if has_table(connection, TIMES_TABLE):
        return f"times AS NOT MATERIALIZED (SELECT noteKey, created, modified FROM {TIMES_TABLE})"
    return "times (noteKey, created, modified) AS (SELECT NULL, NULL, NULL WHERE 0)"


def stamp_created(db, rowid, when=None):
    """The note at `rowid` was made now (inside a write transaction)."""
    db.execute(CREATE_TIMES_SQL)
    db.execute(STAMP_CREATED_SQL, (time.time() if when is None else when, rowid))


def stamp_modified(db, rowid, when=None):
    """The note at `rowid` was changed now (inside a write transaction)."""
    db.execute(CREATE_TIMES_SQL)
    db.execute(STAMP_MODIFIED_SQL, (time.time() if when is None else when, rowid))


def times_of(connection, doc_key):
    """(created, modified) of the note `doc_key`; None for what is unknown."""
    if doc_key == NO_IDENTITY or not has_table(connection, TIMES_TABLE):
        return None, None
    rows = connection.execute(TIMES_OF_SQL, (doc_key,)).fetchall()
    return rows[0] if rows else (None, None)
