# SPDX-License-Identifier: GPL-3.0-or-later
"""When each note was created and last changed, as far as Tessary knows.

TessaryNoteTimes (noteKey PRIMARY KEY, created, modified)
    seconds since the epoch (UTC); NULL where unknown.  Made at the first
    note that Tessary creates or changes.  Notes written before, or only by
    other programs, have no row: their times are unknown until Tessary
    changes them (then "modified" is known, "created" stays unknown).

Only Tessary's own writes are stamped: another program's change does not
move a note's modified time.

newest_first and recently_changed list notes by these times, for choosing
a note by its title (the quick switcher).
"""

import time

from .keys import NO_IDENTITY, decode_doc_key
from .rows import has_table, taken_by

TIMES_TABLE = "TessaryNoteTimes"

CREATE_TIMES_SQL = (
    f"CREATE TABLE IF NOT EXISTS {TIMES_TABLE} (noteKey BLOB PRIMARY KEY, created REAL,"
    " modified REAL)"
)
# A new note: both times are now (a docID used before by a purged note
# loses that note's times).
STAMP_CREATED_SQL = (
    f"INSERT OR REPLACE INTO {TIMES_TABLE} (noteKey, created, modified) VALUES (?2, ?1, ?1)"
)
STAMP_MODIFIED_SQL = (
    f"INSERT INTO {TIMES_TABLE} (noteKey, created, modified) VALUES (?2, NULL, ?1)"
    " ON CONFLICT (noteKey) DO UPDATE SET modified = excluded.modified"
)
# {number}: the row's number, or NULL in a table without rowids.
NEWEST_FIRST_SQL = (
    "SELECT {number}, CAST(quote(d.docID) AS BLOB), d.docDisplayName FROM DocObj AS d"
    " LEFT JOIN times AS t ON t.noteKey = CAST(quote(d.docID) AS BLOB)"
    " ORDER BY t.modified IS NULL, t.modified DESC, d.docID DESC"
)
RECENT_SQL = (
    f"SELECT noteKey FROM {TIMES_TABLE} WHERE modified IS NOT NULL ORDER BY modified DESC"
    " LIMIT ?"
)
NOTE_OF_KEY_SQL = (
    "SELECT {number}, CAST(quote(docID) AS BLOB), docDisplayName FROM DocObj"
    " WHERE docID = ? AND CAST(quote(docID) AS BLOB) = ? LIMIT 1"
)
TIMES_OF_SQL = f"SELECT created, modified FROM {TIMES_TABLE} WHERE noteKey = ?"


def times_cte(connection):
    """A CTE named `times` (noteKey, created, modified) that reads the
    table, or nothing while there is none."""
    if has_table(connection, TIMES_TABLE):
        return f"times AS NOT MATERIALIZED (SELECT noteKey, created, modified FROM {TIMES_TABLE})"
    return "times (noteKey, created, modified) AS (SELECT NULL, NULL, NULL WHERE 0)"


def _stamp(db, sql, doc_key, when):
    if doc_key == NO_IDENTITY:
        return  # a note without a docID has no lasting identity to stamp
    if taken_by(db, TIMES_TABLE):
        return  # the notes' times are not kept in this database
    db.execute(CREATE_TIMES_SQL)
    db.execute(sql, (time.time() if when is None else when, doc_key))


def stamp_created(db, doc_key, when=None):
    """The note `doc_key` was made now (inside a write transaction)."""
    _stamp(db, STAMP_CREATED_SQL, doc_key, when)


def stamp_modified(db, doc_key, when=None):
    """The note `doc_key` was changed now (inside a write transaction)."""
    _stamp(db, STAMP_MODIFIED_SQL, doc_key, when)


def times_of(connection, doc_key):
    """(created, modified) of the note `doc_key`; None for what is unknown."""
    if doc_key == NO_IDENTITY or not has_table(connection, TIMES_TABLE):
        return None, None
    rows = connection.execute(TIMES_OF_SQL, (doc_key,)).fetchall()
    return rows[0] if rows else (None, None)


def _number(store):
    return "d.rowid" if store.keys.by_rowid else "NULL"


def recently_changed(store, limit=500):
    """(NoteKey, title) of the `limit` notes that Tessary changed last, the
    last first; each found by its docID, so that only those notes are read."""
    if not has_table(store.connection, TIMES_TABLE):
        return []
    sql = NOTE_OF_KEY_SQL.format(number="rowid" if store.keys.by_rowid else "NULL")
    found = []
    for (doc_key,) in store._all(RECENT_SQL, (limit,)):
        value = decode_doc_key(doc_key)
        if value is not None:
            found += store._rows(store._all(sql, (value, doc_key)))
    return [(row.key, row.title) for row in found]


def newest_first(store):
    """(NoteKey, title) of every note of `store` (a NoteStore), the one
    Tessary changed last first; the notes of unknown times after them, the
    highest docID (the newest) first."""
    sql = f"WITH {times_cte(store.connection)} " + NEWEST_FIRST_SQL.format(
        number=_number(store))
    return [(row.key, row.title) for row in store._rows(store._all(sql))]
